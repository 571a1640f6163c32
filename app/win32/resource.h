// Resource ids of mrxtool.exe.
#pragma once

#define IDI_MRXTOOL 1
