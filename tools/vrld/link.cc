// The merge of the queued VOF inputs and, on request, the VOF files they
// depend on; the dependency lists of the merged file.
#include <cstdio>

#include "driver.h"
#include "merge.h"
#include "search_paths.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vof_output.h"

namespace vr::vrld {
namespace {

// Entries are compared by path codes and specification as written, not by the resolved path, so
// two spellings of one path count as different files.
bool same_file(const QueueNode& a, const QueueNode& b) { return a.codes == b.codes && a.spec == b.spec; }

void resolve_list(std::vector<QueueNode>& list, bool report) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].kind != 0 && list[i].resolved.empty())
      resolve_queued_input(list[i], list, i, report, options.static_link);
}

// Works in two passes: later copies of an entry get kind 0, then the entries with another kind are
// moved to a new list. The first copy keeps its place, so objects a, b, a become a, b. Libraries
// of kind 3 are passed over and may be repeated.
void dedupe_list(std::vector<QueueNode>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].kind == 0 || list[i].kind == 3) continue;
    for (size_t j = i + 1; j < list.size(); ++j)
      if (list[j].kind == list[i].kind && same_file(list[i], list[j])) list[j].kind = 0;
  }
  std::vector<QueueNode> kept;
  for (QueueNode& n : list)
    if (n.kind != 0) kept.push_back(std::move(n));
  list = std::move(kept);
}

// One input: resolved, checked for a duplicate, read and merged. 0, or the
// status of the failure (28 when it is already reported).
int32_t load_vof_input(LinkState& s, const QueueNode& given, int depth, std::vector<QueueNode>* deps) {
  s.vof_dependencies.push_back(given);
  size_t index = s.vof_dependencies.size() - 1;
  if (resolve_queued_input(s.vof_dependencies[index], s.vof_dependencies, index, true,
                           options.static_link) != VOF_OK)
    return tool::set_error(VOF_SILENT);
  // The entry is fetched by its index only after the resolving call, which is handed the whole
  // list as well as the entry.
  QueueNode& node = s.vof_dependencies[index];
  if (node.kind == 0) return VOF_OK;  // merged already
  // A file that is merged in is no longer a dependency of the result; kind 0 lets dedupe_list drop
  // it later.
  node.kind = 0;
  std::printf("%*s%s:\n", depth, "", node.resolved.c_str());
  s.current_input = node.resolved;
  tool::VofFile file{};
  int32_t status = read_vof_input(s.current_input, &file);
  if (status != VOF_OK) return status;
  if (file.other_byte_order) tool::set_error(VOF_BEING_CONVERTED);
  status = merge_vof_file(s, file, options.hide, deps);
  tool::vof_free_file(&file);
  if (status != VOF_OK) {
    tool::report_error(s.current_input.c_str());
    return tool::set_error(VOF_SILENT);
  }
  return VOF_OK;
}

// Goes depth first: an input is merged before the files it names. Depth 0 is a queued input and is
// loaded in every case; deeper nodes are loaded only with link_vof_deps and are otherwise just
// recorded. An input that was merged already leaves deps empty, so the descent ends there.
void load_tree(LinkState& s, const QueueNode& node, int depth) {
  if (depth > 0 && !options.link_vof_deps) {
    QueueNode recorded = node;
    recorded.source.clear();
    s.vof_dependencies.push_back(recorded);
    return;
  }
  std::vector<QueueNode> deps;
  int32_t status = load_vof_input(s, node, depth, &deps);
  if (status != VOF_OK) {
    tool::set_error(status);
    tool::report_error(node.spec.c_str());
  }
  for (const QueueNode& d : deps) load_tree(s, d, depth + 1);
}

}  // namespace

void link_vof_files(LinkState& s, const std::string& vof_name) {
  const LinkOptions& o = options;
  // The loop uses an index because the insertion below can reallocate the queue.
  for (size_t i = 0; i < input_queue.size(); ++i) {
    if (input_queue[i].kind != 1) continue;
    QueueNode n;
    n.kind = 1;
    n.spec = input_queue[i].spec;
    load_tree(s, n, 0);
    input_queue[i].kind = 0;
    if (!s.object_dependencies.empty() && !o.merge_only_no_deps &&
        (o.merge_and_stop || o.merge_only || o.link_vof_deps)) {
      // Objects go right behind the VOF file that named them: with a.vof, b.o queued and a.vof
      // naming x.o, the order becomes a.vof, x.o, b.o. Clearing the list afterwards keeps them
      // from being inserted again after the next input.
      input_queue.insert(input_queue.begin() + long(i) + 1, s.object_dependencies.begin(),
                         s.object_dependencies.end());
      s.object_dependencies.clear();
    }
  }
  if (o.merge_only_no_deps) {
    s.vof_dependencies.clear();
    s.object_dependencies.clear();
  } else {
    resolve_list(s.vof_dependencies, o.link_vof_deps);
    dedupe_list(s.vof_dependencies);
    resolve_list(input_queue, !(o.object_only || o.merge_and_stop || o.merge_only));
    dedupe_list(input_queue);
    if (!(o.merge_and_stop || o.merge_only)) {
      s.vof_dependencies.clear();
      s.object_dependencies.clear();
    } else {
      // What is left in the queue, including objects queued from the start, becomes the object
      // dependency list of the merged file.
      s.object_dependencies = input_queue;
    }
  }
  if (s.merged != 0 && tool::error_count() == 0)
    write_merged_vof(s, vof_name, o.merge_and_stop || o.merge_only);
}

}  // namespace vr::vrld
