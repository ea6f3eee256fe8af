// SPDX-License-Identifier: GPL-3.0-or-later
// A strict reader of the Prometheus text format as a scraper takes it: every
// line a HELP, a TYPE or a sample; names and label names valid; label values
// with only the three escapes; a number as value; at most one HELP and one
// TYPE per family, the TYPE before the family's samples, a family's samples in
// one run; no series twice. Returns the problems, empty when the text is valid.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace jyt::test {

// Turns a metrics text into an Exposition and collects what is wrong with it instead of stopping
// at the first problem. ParseExposition goes through the text once, line by line, and treats a
// line either as HELP/TYPE metadata or as a sample. Both paths report the family to the same enter
// step, which notices a family that comes back after others. The name and value checks just answer
// true or false; the parser adds the wording and the line number. A sample with a bad name or
// value is still stored, while a line whose structure cannot be followed is dropped.
struct ExpositionSample {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

struct Exposition {
    std::vector<std::string> problems;
    std::map<std::string, std::string> types;  // family -> "counter", "gauge", ...
    std::set<std::string> helped;
    std::vector<ExpositionSample> samples;

    // The sample's value, or -1 when it is absent.
    double Value(const std::string& name, const std::map<std::string, std::string>& labels = {}) const {
        // Labels are compared as whole maps, so their order in the text does not matter but a
        // missing or extra label does. The first match wins.
        for (const ExpositionSample& s : samples)
            if (s.name == name && s.labels == labels) return s.value;
        return -1;
    }
};

inline bool ValidMetricName(const std::string& n) {
    // The cast matters: isdigit and isalnum are undefined for negative char values, which bytes
    // above 127 can be.
    if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0]))) return false;
    for (char c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ':') return false;
    return true;
}

inline bool ValidLabelName(const std::string& n) {
    // rfind with position 0 is a prefix test: "__a" is refused, since Prometheus reserves such
    // names, while "_a" passes.
    if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0])) || n.rfind("__", 0) == 0) return false;
    for (char c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

inline bool ValidValue(const std::string& v, double* out) {
    // These samples are stored with 0, so comparing values cannot tell them from a real zero.
    if (v == "NaN" || v == "+Inf" || v == "-Inf") {
        *out = 0;
        return true;
    }
    // Needed before strtod: for an empty string its end pointer equals the end of the text, and
    // the check below would accept it.
    if (v.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(v.c_str(), &end);
    // strtod must use up the whole text, so "12abc" fails. It also reads hexadecimal floats such
    // as 0x1p3, which the character search refuses.
    return end == v.c_str() + v.size() && v.find_first_of("xXpP") == std::string::npos;
}

// The family a sample belongs to: its name (this program writes counters,
// gauges and untyped samples only, so no _bucket/_sum/_count suffixes).
inline Exposition ParseExposition(const std::string& text) {
    Exposition e;
    auto problem = [&](size_t line, const std::string& what) {
        e.problems.push_back("line " + std::to_string(line) + ": " + what);
    };
    if (!text.empty() && text.back() != '\n') problem(0, "the text does not end with a newline");
    std::set<std::string> closed;  // families whose run of lines ended
    std::set<std::string> series;
    std::string current;           // the family of the lines just read
    // For families a, b, a: reading b closes a, and the second a is reported once, not for each
    // line of its new run.
    auto enter = [&](size_t n, const std::string& family) {
        if (family == current) return;
        if (closed.count(family)) problem(n, family + " appears again after other families");
        if (!current.empty()) closed.insert(current);
        current = family;
    };
    size_t n = 0, at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a newline runs to the end of the text and is still checked.
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        ++n;
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
            const bool help = line[2] == 'H';
            const size_t sp = line.find(' ', 7);
            // Both prefixes are 7 characters long, so the name starts at 7. With no space after
            // it, rest is empty: fine for HELP, an unknown type for TYPE.
            const std::string name = line.substr(7, sp == std::string::npos ? std::string::npos : sp - 7);
            const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
            if (!ValidMetricName(name)) problem(n, "bad metric name \"" + name + "\"");
            enter(n, name);
            if (help) {
                if (!e.helped.insert(name).second) problem(n, "a second HELP for " + name);
                for (size_t i = 0; i < rest.size(); ++i)
                    if (rest[i] == '\\' && (i + 1 == rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != 'n')))
                        problem(n, "a bad escape in the HELP of " + name);
                    else if (rest[i] == '\\') ++i;
            } else {
                static const std::set<std::string> kTypes = {"counter", "gauge", "histogram", "summary", "untyped"};
                if (!kTypes.count(rest)) problem(n, "unknown type \"" + rest + "\"");
                if (e.types.count(name)) problem(n, "a second TYPE for " + name);
                for (const ExpositionSample& s : e.samples)
                    if (s.name == name) problem(n, "the TYPE of " + name + " after its samples");
                e.types[name] = rest;
            }
            continue;
        }
        // The format itself allows blank lines and free comments; this reader refuses both.
        if (line.empty() || line[0] == '#') {
            problem(n, "neither HELP, TYPE nor a sample: \"" + line + "\"");
            continue;
        }
        ExpositionSample s;
        size_t i = 0;
        while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
        s.name = line.substr(0, i);
        if (!ValidMetricName(s.name)) problem(n, "bad metric name \"" + s.name + "\"");
        bool ok = true;
        if (i < line.size() && line[i] == '{') {
            ++i;
            while (ok && i < line.size() && line[i] != '}') {
                size_t eq = line.find('=', i);
                if (eq == std::string::npos || eq + 1 >= line.size() || line[eq + 1] != '"') {
                    ok = false;
                    break;
                }
                const std::string label = line.substr(i, eq - i);
                if (!ValidLabelName(label)) problem(n, "bad label name \"" + label + "\"");
                std::string value;
                size_t j = eq + 2;
                for (; j < line.size() && line[j] != '"'; ++j) {
                    if (line[j] != '\\') {
                        value += line[j];
                        continue;
                    }
                    // A backslash at the very end leaves j inside the line, so the check after the
                    // loop passes; i then becomes the line's length and the line is reported as
                    // unreadable.
                    if (j + 1 >= line.size()) break;
                    const char c = line[++j];
                    if (c == '\\' || c == '"') value += c;
                    else if (c == 'n') value += '\n';
                    else problem(n, "a bad escape in a label value");
                }
                if (j >= line.size()) {
                    ok = false;
                    break;
                }
                // emplace keeps the first value when a label is repeated.
                if (!s.labels.emplace(label, value).second) problem(n, "label " + label + " twice");
                i = j + 1;
                if (i < line.size() && line[i] == ',') ++i;
            }
            if (!ok || i >= line.size()) {
                problem(n, "unreadable labels");
                continue;
            }
            ++i;  // past '}'
        }
        if (i >= line.size() || line[i] != ' ') {
            problem(n, "no value");
            continue;
        }
        std::string value = line.substr(i + 1);
        if (const size_t sp = value.find(' '); sp != std::string::npos) {  // an optional timestamp
            const std::string stamp = value.substr(sp + 1);
            value.resize(sp);
            if (stamp.empty() || stamp.find_first_not_of("-0123456789") != std::string::npos)
                problem(n, "bad timestamp \"" + stamp + "\"");
        }
        if (!ValidValue(value, &s.value)) problem(n, "bad value \"" + value + "\"");
        // Comes after the structural checks, so a dropped sample line does not end the current
        // family's run.
        enter(n, s.name);
        if (!e.types.count(s.name)) problem(n, "a sample of " + s.name + " without a TYPE before it");
        std::string key = s.name;
        // The NUL separators keep a="bc" and ab="c" apart, and the map's sorting makes label order
        // irrelevant. The timestamp is not part of the key, so two samples of a series at
        // different times count as a repeat.
        for (const auto& [k, v] : s.labels) key += '\0' + k + '\0' + v;
        if (!series.insert(key).second) problem(n, "the series " + line.substr(0, i) + " twice");
        e.samples.push_back(std::move(s));
    }
    return e;
}

}  // namespace jyt::test
