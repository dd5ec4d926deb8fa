// The module's entry points.
#include "vexaPlasmaEffect.h"

extern "C" {

VEX_EFFECT_API vexaBaseEffect* CreateEffect() {
  // The effect's operator new reports this file and line to the host's tracker and answers
  // null, constructing nothing, when the heap is exhausted.
  return new (__FILE__, __LINE__) vexaPlasmaEffect;
}

VEX_EFFECT_API LONG ValidateDevice() { return 0; }

}  // extern "C"
