// The image layout library: the tables it lays read back in the engine's
// formats (atom numbering and hash chains, procedure chains, the start-up
// tables, PSEUDO and its fixed block, the installation-path block), and the
// container's checks when an executable copies it into the arena.
#include "image_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image_loader.h"
#include "vr/instructions.h"
#include "vr/libvr.h"

using namespace vr;
using namespace vr::image;

namespace {

constexpr Addr TEXT = 0x00400000;
constexpr Addr DATA = 0x00500000;

// Reads the laid-out areas by arena address, without copying them anywhere.
struct Reader {
  const LaidOutImage& image;
  uint32_t word(Addr a) const {
    const std::vector<uint8_t>& area = a >= DATA ? image.data : image.text;
    Addr base = a >= DATA ? DATA : TEXT;
    uint32_t v = 0;
    std::memcpy(&v, &area.at(a - base), 4);
    return v;
  }
  uint16_t half(Addr a) const { return uint16_t(word(a & ~3u) >> (8 * (a & 2))); }
  std::string text(Addr a) const {
    const std::vector<uint8_t>& area = a >= DATA ? image.data : image.text;
    return std::string(reinterpret_cast<const char*>(&area.at(a - (a >= DATA ? DATA : TEXT))));
  }
  Addr atom_record(uint32_t index) const {
    return word(image.symbol_table + offsetof(SymbolTable, atom_pages)) + 8 * index;
  }
  uint32_t pseudo(uint32_t offset) const { return word(image.header.pseudo + offset); }
};

TEST(StartupImageLayout, AtomsAreNumberedAndChainedAsTheEngineKeepsThem) {
  ImageLayout layout(TEXT, DATA);
  AtomWord nil = layout.atom("[]"), dot = layout.atom("."), anon = layout.atom("$anon");
  AtomWord a = layout.atom("alpha"), h = layout.hidden_atom(), b = layout.atom("beta");
  EXPECT_EQ(nil, ATOM_NIL);
  EXPECT_EQ(dot, ATOM_DOT);
  EXPECT_EQ(anon, atom_word(ATOM_INDEX_ANON));
  EXPECT_EQ(a, atom_word(FIRST_LISTED_ATOM));
  EXPECT_EQ(h, atom_word(FIRST_LISTED_ATOM + 1));
  EXPECT_EQ(b, atom_word(FIRST_LISTED_ATOM + 2));
  EXPECT_EQ(layout.atom("alpha"), a);
  EXPECT_EQ(layout.lookup_atom("beta"), int32_t(FIRST_LISTED_ATOM + 2));
  EXPECT_EQ(layout.lookup_atom("gamma"), -1);

  LaidOutImage image = layout.finish();
  Reader r{image};
  EXPECT_EQ(r.word(image.symbol_table + offsetof(SymbolTable, atom_index_count)),
            FIRST_LISTED_ATOM + 3);
  EXPECT_EQ(r.text(r.word(r.atom_record(a >> 3))), "alpha");
  EXPECT_EQ(r.half(r.word(r.atom_record(a >> 3)) - 2), 5);  // the length before the text
  // Hidden atoms and the built-in modules share the "$anon" text.
  EXPECT_EQ(r.word(r.atom_record(h >> 3)), r.word(r.atom_record(ATOM_INDEX_ANON)));
  EXPECT_EQ(r.word(r.atom_record(3)), r.word(r.atom_record(ATOM_INDEX_ANON)));
  // "[]" and "." get their texts from the engine.
  EXPECT_EQ(r.word(r.atom_record(0)), 0u);
  EXPECT_EQ(r.word(r.atom_record(1)), 0u);
  // Every named atom is found through its bucket's chain, with the engine's hash.
  const LinearHash hash{0, IMAGE_HASH_BUCKETS - 1, 2 * IMAGE_HASH_BUCKETS - 1, IMAGE_HASH_BUCKETS};
  for (const char* text : {"$anon", "alpha", "beta"}) {
    uint32_t hv =
        atom_hash(reinterpret_cast<const unsigned char*>(text), uint32_t(std::strlen(text)));
    Addr bucket = r.word(image.symbol_table) + 4 * linear_hash_bucket(hv, hash);
    bool found = false;
    for (uint32_t i = r.word(bucket) >> ATOM_LINK_SHIFT; i != ATOM_LINK_END;
         i = r.word(r.atom_record(i) + 4) >> ATOM_LINK_SHIFT)
      found = found || r.text(r.word(r.atom_record(i))) == text;
    EXPECT_TRUE(found) << text;
  }
  // The hidden atom is in no chain, but is permanent like every atom the image uses.
  EXPECT_EQ(r.word(r.atom_record(h >> 3) + 4), (ATOM_LINK_END << ATOM_LINK_SHIFT) | ATOM_PERMANENT);
}

TEST(StartupImageLayout, ProceduresChainByNameAndTakeTheSentinelsOfTheirKind) {
  ImageLayout layout(TEXT, DATA);
  AtomWord user = layout.atom("user"), p = layout.atom("p");
  Addr code = layout.emit_opcode(2 * I_fail);
  ProcId p1 = layout.procedure(user, p, 1, PROC_KIND_STATIC, code, code);
  ProcId p2 = layout.procedure(user, p, 2, PROC_KIND_STATIC);
  ProcId dyn = layout.procedure(user, layout.atom("d"), 0, PROC_KIND_DYNAMIC);
  ProcId anon = layout.procedure(user, atom_word(ATOM_INDEX_ANON), 1, PROC_KIND_STATIC, code, code);
  Addr use = layout.emit_pred_ref(p2);
  EXPECT_EQ(layout.lookup_procedure(user, p, 2), int64_t(p2));
  EXPECT_EQ(layout.lookup_procedure(user, atom_word(ATOM_INDEX_ANON), 1), -1);
  LaidOutImage image = layout.finish();
  Reader r{image};
  auto field = [&](ProcId id, size_t off) { return r.word(image.record(id) + uint32_t(off)); };

  // Same name, other arity: one bucket chain, the later record first.
  Addr bucket = r.word(image.symbol_table + offsetof(SymbolTable, proc_bucket_pages)) +
                4 * ((p >> 3) & (IMAGE_HASH_BUCKETS - 1));
  EXPECT_EQ(r.word(bucket), image.record(p2));
  EXPECT_EQ(field(p2, offsetof(ProcRecord, chain_link)), image.record(p1));
  EXPECT_EQ(field(p1, offsetof(ProcRecord, chain_link)), PROC_CHAIN_END);
  EXPECT_EQ(field(p1, offsetof(ProcRecord, key)), functor_word(p, 1));
  EXPECT_EQ(field(p1, offsetof(ProcRecord, arg_offset)), 2028u);
  // Anonymous procedures hang from the hidden list, uncounted.
  EXPECT_EQ(r.word(r.pseudo(0x12C)), image.record(anon));
  EXPECT_EQ(r.word(image.symbol_table + offsetof(SymbolTable, proc_count)), 3u);
  // Sentinels: undefined code for a procedure without code; for a dynamic
  // one the interpreter-hook entry and the shared `fail`.
  EXPECT_EQ(field(p2, offsetof(ProcRecord, entry)), image.fixed_block + FIXED_UNDEFINED);
  EXPECT_EQ(field(dyn, offsetof(ProcRecord, entry)), image.fixed_block + FIXED_INTERPRETER_HOOK);
  EXPECT_EQ(field(dyn, offsetof(ProcRecord, clause_code)), TEXT + FAIL_CODE_OFFSET);
  EXPECT_EQ(r.half(TEXT + FAIL_CODE_OFFSET), opcode_of_row(I_fail));
  EXPECT_EQ(r.word(use), image.pred_ref(p2));
  // The fixed block's sentinels are padded raise_or_call instructions.
  EXPECT_EQ(r.half(image.fixed_block), opcode_of_virtual(2 * I_raise_or_call + 1));
  EXPECT_EQ(r.pseudo(0x100), image.fixed_block + FIXED_UNDEFINED);
  EXPECT_EQ(r.pseudo(0x158), image.fixed_block + FIXED_DEBUG_STUBS + 24);
  EXPECT_EQ(r.word(image.fixed_block + FIXED_BLOCK_BYTES - 4), FIXED_BLOCK_BYTES);
  EXPECT_EQ(image.fixed_block + FIXED_BLOCK_BYTES, image.header.pseudo);
}

TEST(StartupImageLayout, StartUpTables) {
  struct Case {
    const char* name;
    uint32_t files, multifile_files;  // multifile_files 0: no multifile procedure
    uint32_t file_atoms_words, mfile_bytes, mfile_entries;
  } cases[] = {
      {"nothing", 0, 0, 1, 8, 0},
      {"two files", 2, 0, 3, 8, 0},
      {"one multifile from two files", 2, 2, 3, 8 + 4 * 4, 1},
  };
  for (const Case& c : cases) {
    ImageLayout layout(TEXT, DATA);
    for (uint32_t f = 0; f < c.files; ++f)
      layout.source_file(layout.atom("file" + std::to_string(f)));
    if (c.multifile_files) {
      ProcId m = layout.procedure(layout.atom("user"), layout.atom("m"), 0,
                                  PROC_KIND_STATIC | PROC_MULTIFILE);
      layout.multifile(m, {2, 1});
    }
    LaidOutImage image = layout.finish();
    Reader r{image};
    const LinkedImageHeader& h = image.header;
    EXPECT_EQ(r.word(h.file_atoms), c.file_atoms_words) << c.name;
    EXPECT_EQ(r.pseudo(0x138), c.file_atoms_words) << c.name;  // files + 1 in PSEUDO too
    EXPECT_EQ(r.word(h.mfile), c.mfile_bytes) << c.name;
    EXPECT_EQ(r.word(h.mfile + 4), c.mfile_entries) << c.name;
    EXPECT_EQ(r.word(h.foreign_syms), 0u) << c.name;  // an empty ForeignSyms is one 0 word
    EXPECT_EQ(r.word(h.dbrefs), 0u) << c.name;
    if (c.multifile_files) {
      EXPECT_EQ(r.word(h.mfile + 8), image.record(0)) << c.name;
      EXPECT_EQ(r.word(h.mfile + 20), MFILE_END_OF_FILES) << c.name;
    }
    EXPECT_EQ(h.hidata, DATA + image.data.size());
    EXPECT_EQ(image.data.size() % 8, 0u);
    EXPECT_EQ(image.text.size() % 8, 0u);
    EXPECT_EQ(h.hitext, TEXT + image.text.size() - 4);
  }
}

TEST(StartupImageLayout, PseudoNamesTheHookProceduresItFinds) {
  ImageLayout layout(TEXT, DATA);
  layout.name_module_atom(3, "system");
  layout.name_module_atom(4, "debugger");
  ProcId diagnose =
      layout.procedure(atom_word(3), layout.atom("diagnose_builtin"), 4, PROC_KIND_STATIC);
  ProcId trap = layout.procedure(atom_word(4), layout.atom("$undefined_trap"), 2, PROC_KIND_STATIC);
  ProcId apply = layout.procedure(atom_word(3), layout.atom("apply"), 2, 0);
  layout.installation_path(4, "/x86");
  layout.executable_kind(EXECUTABLE_RUNTIME);
  LaidOutImage image = layout.finish();
  Reader r{image};
  EXPECT_EQ(r.pseudo(0x00), image.pred_ref(diagnose));
  EXPECT_EQ(r.pseudo(0x04), 0u);  // diagnose_foreign/4 is not in this image
  EXPECT_EQ(r.pseudo(0x14C), image.pred_ref(trap));
  EXPECT_EQ(r.word(image.fixed_block + FIXED_UNDEFINED + 4), image.pred_ref(trap));
  EXPECT_EQ(r.pseudo(0x128), image.symbol_table);
  EXPECT_EQ(r.pseudo(0xD8), 0x100000u);
  // apply/2 runs its code word in the fixed block.
  EXPECT_EQ(r.word(image.record(apply) + offsetof(ProcRecord, entry)),
            image.fixed_block + FIXED_APPLY);
  EXPECT_EQ(r.half(image.fixed_block + FIXED_APPLY), opcode_of_row(I_apply));
  EXPECT_EQ(r.word(image.record(apply) + offsetof(ProcRecord, flags)) & 0xFFFF,
            uint32_t(PROC_SYSTEM | PROC_IN_IMAGE));
  // The path block with its markers, the kind and the fingerprint.
  const LinkedImageHeader& h = image.header;
  EXPECT_EQ(r.text(h.path_block + PATH_FIELD_OFFSET[3]), "/x86");
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(&image.data.at(h.path_block - DATA + 163)), 6),
      "VVVVVV");
  EXPECT_EQ(r.word(h.kind_word), uint32_t(EXECUTABLE_RUNTIME));
  EXPECT_EQ(r.word(h.fingerprint_word), kInstructionTableFingerprint);
}

TEST(StartupImageLayout, BadRequestsAreRefused) {
  EXPECT_THROW(ImageLayout(TEXT + 4, DATA), std::invalid_argument);
  ImageLayout layout(TEXT, DATA);
  EXPECT_THROW(layout.name_module_atom(15, "x"), std::out_of_range);
  EXPECT_THROW(layout.installation_path(5, std::string(34, 'x')), std::length_error);
  EXPECT_THROW(layout.procedure(layout.atom("user"), layout.atom("p"), 256, 0), std::out_of_range);
  EXPECT_THROW(layout.multifile(0, {}), std::invalid_argument);
  // A code area that would run into the data area.
  ImageLayout tight(TEXT, TEXT + ARENA_GRANULE);
  for (int i = 0; i < 40000; ++i) tight.emit_word(0);
  EXPECT_THROW(tight.finish(), std::length_error);
}

// ---- placing a container in the arena -------------------------------------------------------

TEST(StartupImageLoader, DamagedContainersAndOccupiedRangesAreRefused) {
  const Addr text = 0x70000000, data = 0x70100000;
  std::vector<uint8_t> good = ImageLayout(text, data).finish().container();
  auto damaged = [&](auto change) {
    std::vector<uint8_t> c = good;
    change(c, *reinterpret_cast<LinkedImageHeader*>(c.data()));
    return c;
  };
  const struct {
    const char* why;
    std::vector<uint8_t> container;
  } cases[] = {
      {"not a linked image", damaged([](auto&, LinkedImageHeader& h) { h.magic[0] = 'X'; })},
      {"linked image of the wrong length",
       damaged([](auto& c, LinkedImageHeader&) { c.pop_back(); })},
      {"linked image area outside the arena",
       damaged([](auto&, LinkedImageHeader& h) { h.data_base = 0x7FFF0000; })},
      {"linked image areas overlap",
       damaged([](auto&, LinkedImageHeader& h) { h.data_base = h.text_base; })},
      {"linked image table outside its data area",
       damaged([](auto&, LinkedImageHeader& h) { h.pseudo = 16; })},
      {"linked image too short", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(copy_image_into_arena(c.container.data(), c.container.size(), &error), nullptr)
        << c.why;
    EXPECT_EQ(error, c.why);
  }
  // A range already handed out is not overwritten.
  uint32_t got = 0;
  ASSERT_EQ(VU_alloc_mem_at(data, 0x10000, &got), data);
  std::string error;
  EXPECT_EQ(copy_image_into_arena(good.data(), good.size(), &error), nullptr);
  EXPECT_EQ(error, "the arena range of the linked image's data is not free");
  EXPECT_EQ(VU_free_mem(data, got), 1);
  // Placed, the areas hold the image's bytes; their ranges go back afterwards.
  const LinkedImageHeader* h = copy_image_into_arena(good.data(), good.size(), &error);
  ASSERT_NE(h, nullptr) << error;
  EXPECT_EQ(std::memcmp(ptr<uint8_t>(data), good.data() + sizeof *h + h->text_bytes, h->data_bytes),
            0);
  uint32_t text_got = (h->text_bytes + ARENA_GRANULE - 1) & ~(ARENA_GRANULE - 1);
  uint32_t data_got = (h->data_bytes + ARENA_GRANULE - 1) & ~(ARENA_GRANULE - 1);
  EXPECT_EQ(VU_free_mem(text, text_got), 1);
  EXPECT_EQ(VU_free_mem(data, data_got), 1);
}

}  // namespace
