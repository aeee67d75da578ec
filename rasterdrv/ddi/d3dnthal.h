// Stand-in for the Direct3D driver header that winddi.h includes: it needs nothing from it.
#pragma once
