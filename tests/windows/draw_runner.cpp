// Runs every drawing script on this build's display backend (on Windows the system's GDI) and
// prints one line per script: its name, size and pixels, for the comparison with the software
// context (parity_test.cpp).
#include <cstdio>

#include "tests/support/draw_scripts.h"

int main() {
    for (const DrawScript& script : DrawScripts()) {
        std::printf("%s\n", DrawScriptLine(script, DrawScriptRun(script)).c_str());
    }
    return 0;
}
