#include "app/ui/startup.h"

int main(int argc, char** argv) { return jyt::ui::RunProgram(argc, argv); }
