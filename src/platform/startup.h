// Code that runs once while the process starts. It is kept together (next to
// the static constructors and main, whatever a training profile says), so a
// start touches a few pages of it instead of a page per library.
#pragma once

#define ORV_STARTUP [[gnu::cold, gnu::section(".text.startup")]]
