// libvr: the texts of the engine's numbered messages 1000 to 1044.
//
// Entry n - 1000 holds the text of message n. Some texts are printf formats
// that take one string argument (the option or path the message is about);
// the engine prints them with that argument. Entry 0 stands for "no error",
// entry 44 for every number that has no text of its own.
#pragma once

extern "C" {

enum {
  VU_ERRLIST_FIRST = 1000,  // number of the first message
  VU_ERRLIST_LAST = 1044,   // number of the last message
  VU_ERRLIST_SIZE = VU_ERRLIST_LAST - VU_ERRLIST_FIRST + 1,
};

extern const char* const VU_errlist[VU_ERRLIST_SIZE];
}
