// Output to the editor when the system runs under GNU Emacs: text, numbers,
// blanks and whole packets written straight to the process's standard
// output (descriptor 1, not an engine stream), each flushed at once so that
// the editor sees a packet as soon as it is complete.
//
// A packet is the byte 30, its text and the byte 29. After an interrupt the
// signal handler asks the editor to go back to reading terms (the packet
// "(@restore-term-reading-mode)") while the editor interface is on.
#pragma once

#include <cstdint>

namespace vr {

constexpr char EDITOR_PACKET_START = 30;
constexpr char EDITOR_PACKET_END = 29;

// "%s" of s; a null s writes nothing.
void write_atom_to_emacs(const char* s);
// "%d" of n.
void write_integer_to_emacs(int32_t n);
// n blanks (none for n <= 0); the flush happens in any case.
void tab_to_emacs(int32_t n);
// One character (its low byte).
void put_char_to_emacs(int32_t ch);
// The byte 30, s, the byte 29.
void write_editor_packet(const char* s);
// The packet "(@restore-term-reading-mode)".
void editor_restore_reading_mode();
// Emptying standard input before a read: nothing to do here (the reader
// takes the editor's commands from the input itself).
void flush_stdin();

}  // namespace vr

extern "C" {
void V9003068(const char* s);  // write_atom_to_emacs
void V9003069(int32_t n);      // write_integer_to_emacs
void V9003008(int32_t n);      // tab_to_emacs
void V9002785(int32_t ch);     // put_char_to_emacs
void V9002680();               // p_flush_stdin
}
