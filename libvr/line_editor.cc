// Line editing of the console's standard input (see line_editor.h).
//
// The engine writes an input stream's prompt itself before it refills the
// stream at the start of a terminal line. For the edited stream it hands
// the prompt over instead (VU_console_prompt), so that the editor shows it
// and can redisplay the line behind it. A read that does not start at the
// beginning of a line (the program wrote part of a line first) is read
// plainly, so nothing the program wrote is overdrawn.
//
// A line comes from el_gets whole, whatever its length, and is handed to
// the engine in records of at most the stream's buffer size: the parts
// first, then the rest with its line feed, exactly as a plain read of a long
// line delivers it. End of file (the end-of-file key on an empty line) is
// end of file as before; a read interrupted by a signal lets the engine
// reach its safe point (the interrupt menu) and then reads the line again.
#include "line_editor.h"

#include <histedit.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fd_streams.h"
#include "vr/libvr_streams.h"

namespace vr::libvr {
namespace {

constexpr int HISTORY_SIZE = 500;

struct LineEditor {
  EditLine* el = nullptr;
  History* history = nullptr;
  Stream* stream = nullptr;  // the edited standard input stream
  std::string prompt;        // shown by the next edited read
  bool edit_next = false;    // the next read starts a line: edit it
  std::string line;          // the line read, not yet delivered
  size_t delivered = 0;
};

LineEditor editor;

const char* current_prompt(EditLine*) { return editor.prompt.c_str(); }

// Lines entered are remembered for recall, without their line feed; blank
// lines are not, nor a repeat of the line before (the history is unique).
void remember(const std::string& text) {
  std::string entry = text;
  while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
  if (entry.find_first_not_of(" \t") == std::string::npos) return;
  HistEvent ev;
  history(editor.history, &ev, H_ENTER, entry.c_str());
}

// Reads one line through the editor into editor.line. 0 when a line was
// read, -1 at end of file, -2 on an error (errno in last_error).
int edit_one_line(Stream* s) {
  for (;;) {
    int n = 0;
    errno = 0;
    const char* text = el_gets(editor.el, &n);
    if (text && n > 0) {
      editor.line.assign(text, static_cast<size_t>(n));
      // The editor ends every line it returns with a line feed, except when
      // the end-of-file key ended a line that had text: deliver it as typed.
      editor.delivered = 0;
      remember(editor.line);
      return 0;
    }
    if (n == -1 && errno == EINTR) {
      // The interrupt's handling may ask questions of its own on this
      // stream, which hand their prompts over: the line read again shows
      // the prompt it was read with.
      const std::string prompt = editor.prompt;
      deliver_interrupts();
      editor.prompt = prompt;
      continue;  // the interrupt is handled: read the line again
    }
    if (n == -1 && errno != 0) {
      s->last_error = errno;
      return -2;
    }
    return -1;
  }
}

int edited_read(Stream* s, unsigned char** buffer, int32_t* count) {
  FdStream* f = reinterpret_cast<FdStream*>(s);
  if (editor.delivered >= editor.line.size()) {
    // Bytes already read ahead, or a read that does not start a line, go
    // the plain way.
    if (f->look_end > f->look_start || !editor.edit_next) return read_descriptor_records(s, buffer, count);
    editor.edit_next = false;
    int r = edit_one_line(s);
    if (r != 0) return r;
  }
  unsigned char* base = reinterpret_cast<unsigned char*>(f + 1);
  const size_t left = editor.line.size() - editor.delivered;
  const size_t n = left < static_cast<size_t>(s->buffer_size) ? left : static_cast<size_t>(s->buffer_size);
  std::memcpy(base, editor.line.data() + editor.delivered, n);
  editor.delivered += n;
  *buffer = base;
  *count = static_cast<int32_t>(n);
  const bool whole = editor.delivered == editor.line.size() && editor.line.back() == '\n';
  if (editor.delivered == editor.line.size()) {
    editor.line.clear();
    editor.delivered = 0;
  }
  return whole ? 0 : 1;
}

}  // namespace

bool line_editing_usable() {
  if (::isatty(0) != 1 || ::isatty(1) != 1) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
  int status = 0;
  // The terminal database must know the type, or redisplay cannot work.
  if (setupterm(const_cast<char*>(term), 1, &status) != 0 || status != 1) return false;
  return true;
}

bool use_line_editor(Stream* s) {
  if (!editor.el) {
    EditLine* el = el_init("vr", stdin, stdout, stderr);
    if (!el) return false;
    History* h = history_init();
    if (!h) {
      el_end(el);
      return false;
    }
    HistEvent ev;
    history(h, &ev, H_SETSIZE, HISTORY_SIZE);
    history(h, &ev, H_SETUNIQUE, 1);
    el_set(el, EL_EDITOR, "emacs");
    el_set(el, EL_HIST, history, h);
    el_set(el, EL_PROMPT, current_prompt);
    editor.el = el;
    editor.history = h;
  }
  editor.stream = s;
  s->read = edited_read;
  return true;
}

}  // namespace vr::libvr

extern "C" int VU_console_prompt(Stream* s, const char* prompt) {
  using vr::libvr::editor;
  if (!s || s != editor.stream || s->read != vr::libvr::edited_read) return 0;
  editor.edit_next = prompt != nullptr;
  editor.prompt = prompt ? prompt : "";
  return 1;
}
