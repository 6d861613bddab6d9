// Argument vectors from Prolog lists, and running them (see
// argument_vectors.h).
#include "control/argument_vectors.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "memory/atoms.h"
#include "vr/arena.h"

// Converts a Prolog list to strings and runs them as a child process, with no shell between. The
// whole list is converted before anything is spawned, so one bad item means that no program
// starts. The result number tells the cases apart: -2 comes from the conversion, -1 from the run,
// and other values from the child's status.
extern char** environ;

namespace vr {
namespace {

// The text of one item: an atom's name, or a list of character codes.
bool item_text(TermCell item, std::string* text) {
  item = deref(item);
  // Tested before the other forms, so the empty list gives the two characters "[]" and not an
  // empty code list.
  if (item == ATOM_NIL) {
    text->assign("[]");
    return true;
  }
  if (is_valid_atom_word(item) && !is_functor_word(item)) {
    text->assign(atom_cstring(item), atom_length(item));
    return text->size() <= ARGV_MAX_ITEM_BYTES;
  }
  text->clear();
  while (is_list_ptr(item)) {
    const Addr cell = list_address(item);
    const TermCell code = deref(word(cell));
    if (!is_small_int(code)) return false;
    const int32_t c = small_int_value(code);
    // Code 0 is refused because the text is later passed as a C string, which would end there. The
    // size test also ends a cyclic code list.
    if (c < 1 || c > 255 || text->size() >= ARGV_MAX_ITEM_BYTES) return false;
    text->push_back(char(c));
    item = deref(word(cell + 4));
  }
  return item == ATOM_NIL;
}

}  // namespace

bool argument_vector_from_list(TermCell list, std::vector<std::string>* argv) {
  argv->clear();
  TermCell t = deref(list);
  while (is_list_ptr(t)) {
    if (argv->size() >= ARGV_MAX_ITEMS) return false;  // also ends a cyclic list
    const Addr cell = list_address(t);
    std::string text;
    if (!item_text(word(cell), &text)) return false;
    argv->push_back(std::move(text));
    t = deref(word(cell + 4));
  }
  // An empty program name is refused, while later arguments may be empty. On failure argv keeps
  // the items converted so far.
  return t == ATOM_NIL && !argv->empty() && !argv->front().empty();
}

int run_argument_vector(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait; retrying keeps the child from being left unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by signal 9 gives 137, the same number as a plain exit with status 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int run_argument_list(TermCell list) {
  std::vector<std::string> argv;
  if (!argument_vector_from_list(list, &argv)) return -2;
  return run_argument_vector(argv);
}

}  // namespace vr

extern "C" {
int VR_run_argument_vector(uint32_t list) { return vr::run_argument_list(list); }
}
