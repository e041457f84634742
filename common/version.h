// One version for the three deliverables; the updater compares file versions.
#pragma once
#define LARKDIAL_VER_MAJOR 1
#define LARKDIAL_VER_MINOR 0
#define LARKDIAL_VER_PATCH 0
#define LARKDIAL_VER_BUILD 1
#define LARKDIAL_VER_TEXT "1.0.0.1"
