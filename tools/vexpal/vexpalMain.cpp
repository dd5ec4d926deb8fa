// vexpal: writes BMP and TGA palette files for the plasma effect from colour stops.
#include <iostream>

#include "vexpalRun.h"

int main(int argc, char** argv) {
  return vexpalRun(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
