// What an effect module exports: the entry points and the effect classes.
#pragma once

#if defined(_WIN32)
#if defined(VEX_BUILDING_MODULE)
#define VEX_EFFECT_API __declspec(dllexport)
#else
#define VEX_EFFECT_API __declspec(dllimport)
#endif
#else
#define VEX_EFFECT_API __attribute__((visibility("default")))
#endif
