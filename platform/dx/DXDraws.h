// The drawing unit of the display components, by the name the intro's code
// includes: the display, its surfaces, the image list and the stored
// pictures, each family in a header of its own.
#pragma once

#include "DXDIB.h"
#include "DXDisplay.h"
#include "DXImageList.h"
#include "DXSurface.h"
