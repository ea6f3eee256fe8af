// jytq's output for people: tables and lines from the program's replies.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace jytq {

// A reply field as text ("" when missing or null).
std::string Str(const nlohmann::json& j, const char* key);

void PrintDevice(const nlohmann::json& device);
void PrintDevices(const nlohmann::json& reply);
void PrintWalls(const nlohmann::json& reply);
void PrintImport(const nlohmann::json& reply);
void PrintInspect(const nlohmann::json& reply);

}  // namespace jytq
