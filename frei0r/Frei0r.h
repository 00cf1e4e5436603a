// frei0r.h declares the C entry points without C linkage of its own.
#pragma once

extern "C" {
#include <frei0r.h>
}
