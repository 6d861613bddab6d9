// The numbered exports behind the Prolog stream predicates that work on
// open streams: close, flush, counts and positions, seeking, current
// input and output, enumeration, prompts, and character get, peek and put.
//
// Every stream number is looked up with stream_of_id, so a number of a
// closed stream (or any other number) is refused, never dereferenced.
#include "io/io_builtins.h"

#include <cerrno>
#include <set>
#include <string>

#include "io/stream_layer.h"
#include "memory/atoms.h"
#include "io/stream_table.h"
#include "vr/libvr_streams.h"

namespace vr {

namespace {

int32_t kept_error = 0;

// -10 after keeping the stream's error number for V9002697.
int system_error(const Stream* s) {
  kept_error = s->last_error != 0 ? s->last_error : VR_errno;
  return IO_SYSTEM_ERROR;
}

// The stream of a number, with its direction checked: 0 or a result code.
int input_stream(int32_t id, Stream** s) {
  *s = stream_of_id(id);
  if (!*s) return IO_NO_STREAM;
  return is_input(*s) ? IO_OK : IO_WRONG_KIND;
}

int output_stream(int32_t id, Stream** s) {
  *s = stream_of_id(id);
  if (!*s) return IO_NO_STREAM;
  return is_input(*s) ? IO_WRONG_KIND : IO_OK;
}

// Whether the stream's last attempt to write out its bytes failed: the
// device or the record refused them (an error number of the system, or a
// failed write, flush or record overflow). Every output that reaches the
// device clears the error; argument refusals of tab or flush are not
// counted, for they wrote nothing.
bool write_was_refused(const Stream* s) {
  const int32_t e = s->last_error;
  return (e > 0 && e < 1000) || e == ERR_WRITE_FAILED || e == ERR_FLUSH_FAILED || e == ERR_RECORD_OVERFLOW;
}

// Prompt texts live as long as the process: a stream's prompt pointer stays
// valid whatever happens to the atom it came from.
const char* intern_prompt(const char* text) {
  static std::set<std::string> prompts;
  return prompts.insert(text ? text : "").first->c_str();
}

// Drops what is buffered of the current line of an input stream.
void drop_current_line(Stream* s) { s->avail = (s->eol_char == -1 || s->partial == 1) ? 0 : -1; }

}  // namespace

int read_answer() {
  Stream* in = VR_stdin;
  drop_current_line(in);
  int answer = '\n';
  bool seen = false;
  for (;;) {
    const int c = VR_fgetc(in);
    if (c == '\n') break;
    if (c < 0) {  // end of file or an error before the line ended
      if (!seen) answer = -1;
      break;
    }
    if (!seen && char_class(c) != CC_WHITE_SPACE) {
      answer = c;
      seen = true;
    }
  }
  drop_current_line(in);
  if (answer >= 'A' && answer <= 'Z') answer += 'a' - 'A';
  return answer;
}

const char* set_prompt_text(int use_current, const char* text) {
  Stream* s = use_current ? VR_curin : VR_stdin;
  const char* prompt = intern_prompt(text);
  s->prompt = prompt;
  return prompt;
}

}  // namespace vr

using namespace vr;

extern "C" {

int32_t V9002697(void) { return kept_error; }

int V9002654(int32_t stream) {
  if (stream >= 0 && stream <= 2) return IO_OK;
  Stream* s = stream_of_id(stream);
  if (!s) return IO_OK;
  if (VR_close(s) == -2) {
    kept_error = VR_errno;  // the record is gone: its error is in VR_errno
    return IO_SYSTEM_ERROR;
  }
  return IO_OK;
}

// Flushing and padding are output operations: an input stream is the wrong
// kind of stream (-3), as for put and nl, not a refused write.
int V9002679(int32_t stream) {
  Stream* s = nullptr;
  const int r = output_stream(stream, &s);
  if (r != IO_OK) return r;
  return VR_flush(s) == -2 ? system_error(s) : IO_OK;
}

int V9002735(int use_current, int32_t stream, int n) {
  Stream* s = VR_curout;
  if (!use_current) {
    const int r = output_stream(stream, &s);
    if (r != IO_OK) return r;
  }
  return VR_tab(s, n, ' ') == -2 ? system_error(s) : IO_OK;
}

int32_t V9002647(int32_t stream) {
  Stream* s = stream_of_id(stream);
  return s ? char_position(s) : IO_NO_STREAM;
}

int32_t V9002701(int32_t stream) {
  Stream* s = stream_of_id(stream);
  return s ? current_line_number(s) : IO_NO_STREAM;
}

int32_t V9002702(int32_t stream) {
  Stream* s = stream_of_id(stream);
  return s ? current_line_position(s) : IO_NO_STREAM;
}

int V9002989(int32_t stream, int32_t* chars, int32_t* line, int32_t* line_position, int32_t* byte_offset,
             int32_t* fifth) {
  Stream* s = stream_of_id(stream);
  if (!s) return IO_NO_STREAM;
  StreamPosition p;
  VR_getpos(s, &p);
  *chars = p.char_count;
  *line = p.line;
  *line_position = p.line_position;
  *byte_offset = p.byte_offset;
  *fifth = 0;
  return IO_OK;
}

int V9002733(int32_t stream, int32_t chars, int32_t line, int32_t line_position, int32_t byte_offset,
             int32_t fifth) {
  if (chars < 0 || line < 1 || line_position < 0) return IO_BAD_ARGUMENT;
  Stream* s = stream_of_id(stream);
  if (!s) return IO_NO_STREAM;
  if ((s->seek_type & 1) == 0) return IO_WRONG_KIND;
  const StreamPosition p{chars, line, line_position, byte_offset, fifth};
  return VR_setpos(s, &p) == -2 ? IO_WRONG_KIND : IO_OK;
}

int V9002734(int32_t stream, int32_t offset, int whence, int32_t* position) {
  Stream* s = stream_of_id(stream);
  if (!s) return IO_NO_STREAM;
  if ((whence == 0 && offset < 0) || (whence == 2 && offset > 0)) return IO_BAD_ARGUMENT;
  if (s->seek_type != 3) return IO_WRONG_KIND;
  if (VR_seek(s, offset, whence) == -2) {
    if (s->last_error == ERR_BAD_ARGUMENT) return IO_BAD_ARGUMENT;
    return system_error(s);
  }
  *position = s->file_position;
  return IO_OK;
}

int32_t V9002661(void) { return VR_curin->id; }

int32_t V9002662(void) { return VR_curout->id; }

int V9002727(int32_t stream) {
  Stream* s = stream_of_id(stream);
  if (!s) return IO_NO_STREAM;
  return VR_setinput(s) ? IO_OK : IO_WRONG_KIND;
}

int V9002728(int32_t stream) {
  Stream* s = stream_of_id(stream);
  if (!s) return IO_NO_STREAM;
  return VR_setoutput(s) ? IO_OK : IO_WRONG_KIND;
}

int V9002737(int32_t stream, int kind) {
  Stream* s = stream_of_id(stream);
  if (!s) return IO_NO_STREAM;
  bool fits;
  switch (kind) {
    case 0: fits = is_input(s); break;
    case 1: fits = true; break;
    case 2: fits = !is_input(s); break;
    case 3: fits = (s->seek_type & 1) != 0; break;
    case 4:  // an output stream whose last write was not refused
      if (is_input(s)) return IO_WRONG_KIND;
      if (write_was_refused(s)) return system_error(s);
      fits = true;
      break;
    default: return IO_BAD_ARGUMENT;
  }
  return fits ? IO_OK : IO_WRONG_KIND;
}

int V9002731(uint32_t start, const char** name, int32_t* mode, int32_t* id) {
  uint32_t slot = start;
  if (start > STREAM_SLOT_MASK) {
    // The id of the previous stream plus one: continue after its slot. The
    // step is taken on the slot itself, so that a stream in the table's
    // last slot ends the enumeration instead of wrapping to slot 0.
    slot = ((start - 1) & STREAM_SLOT_MASK) + 1;
  }
  for (; slot <= table_mask; ++slot) {
    Stream* s = stream_at_slot(slot);
    if (!s) continue;
    *name = s->file_name ? s->file_name : "";
    *mode = s->mode;
    *id = s->id;
    return 1;
  }
  return 0;
}

int V9002660(int32_t handle, int32_t* id) {
  // The handle Prolog holds for a stream is its id; it is checked against
  // the table, never taken as an address.
  Stream* s = stream_of_id(handle);
  if (!s) return IO_NO_STREAM;
  *id = id_of_stream(s);
  return IO_OK;
}

int V9002726(int32_t stream, int32_t* handle) {
  Stream* s = stream_of_id(stream);
  *handle = s ? s->id : 0;
  return IO_OK;
}

int V9002578(void) {
  int c = VR_fgetc(VR_curin);
  while (c == ' ' || c == '\t') c = VR_fgetc(VR_curin);
  VR_ungetc(c, VR_curin);
  if (c == 29) return 0;  // an editor-interface packet starts
  return c == '\n' ? 1 : 2;
}

void V9002853(int32_t chars, int32_t line, int32_t column) {
  TtyGroup* g = VR_stdin ? VR_stdin->tty_group : nullptr;
  if (!g) return;
  g->chars = chars;
  g->lines = line;
  g->column = column;
  update_group(g, 0, false);  // copies the counts into the group's streams
}

int V9003006(void) { return 1000; }

const char* V9002932(int use_current, uint32_t atom) {
  return vr::set_prompt_text(use_current, vr::atom_cstring(atom));
}

uint32_t V9002496(uint32_t* atom) {
  const char* prompt = VR_curin->prompt ? VR_curin->prompt : "";
  const uint32_t a = stream_services.atom_from_string ? stream_services.atom_from_string(prompt) : 0;
  *atom = a;
  return a;
}

int V9002688(int32_t stream, const char** text) {
  Stream* s = nullptr;
  const int r = input_stream(stream, &s);
  if (r == IO_NO_STREAM) *text = "";
  if (r != IO_OK) return r;
  *text = s->prompt ? s->prompt : "";
  return IO_OK;
}

int V9002729(int32_t stream, const char* text) {
  Stream* s = nullptr;
  const int r = input_stream(stream, &s);
  if (r != IO_OK) return r;
  s->prompt = intern_prompt(text);
  return IO_OK;
}

int V9002303(void) {
  const bool editor = stream_services.editor_interface && stream_services.editor_interface();
  if (editor && VR_curin->format != FORMAT_TTY) return VR_curin == VR_stdin ? 1 : 0;
  return VR_curin->format == FORMAT_TTY ? 1 : 0;
}

int V9002681(int use_current, int32_t stream, int32_t* c) {
  Stream* s = VR_curin;
  if (!use_current) {
    const int r = input_stream(stream, &s);
    if (r != IO_OK) return r;
  }
  const int got = VR_fgetc(s);
  if (got == -2) return system_error(s);
  *c = got;
  return IO_OK;
}

int V9002708(int32_t stream, int32_t* c) {
  Stream* s = nullptr;
  const int r = input_stream(stream, &s);
  if (r != IO_OK) return r;
  const int got = VR_fpeekc(s);
  if (got == -2) return system_error(s);
  *c = got;
  return IO_OK;
}

int V9002711(int32_t stream, int c) {
  Stream* s = nullptr;
  const int r = output_stream(stream, &s);
  if (r != IO_OK) return r;
  return VR_fputc(c, s) == -2 ? system_error(s) : IO_OK;
}

int V9002704(int32_t stream) {
  Stream* s = nullptr;
  const int r = output_stream(stream, &s);
  if (r != IO_OK) return r;
  return VI_output(s, -1) == -2 ? system_error(s) : IO_OK;
}

int V9002698(int32_t stream, int kind, int32_t* answer) {
  Stream* s = nullptr;
  const int r = input_stream(stream, &s);
  if (r != IO_OK) return r;
  switch (kind) {
    case 1:  // at end of line
      if (s->avail > 0) *answer = 0;
      else if (s->avail == 0 && s->partial == 0) *answer = 1;
      else {
        const int refill = VI_input(s, 2);
        if (refill == -2) return system_error(s);
        *answer = refill != 0 ? 1 : 0;
      }
      return IO_OK;
    case 2:  // at end of file
      if (s->avail > 0 || (s->avail == 0 && s->partial == 0 && s->eol_char >= 0)) {
        *answer = 0;
      } else {
        if (VI_input(s, 2) == -2) return system_error(s);
        *answer = s->eof_state != 0 ? 1 : 0;
      }
      return IO_OK;
    case 3: {  // skip line
      const int skipped = VR_fskipln(s);
      if (skipped == -2) return system_error(s);
      *answer = skipped;
      return IO_OK;
    }
    default: return IO_OK;  // the cell is left as it was
  }
}

}  // extern "C"
