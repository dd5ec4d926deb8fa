// Visibility of the engine libraries' own functions (host-side controls, not module services).
#pragma once

#define HX_API __attribute__((visibility("default")))
