#include "gpu/FusedPass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>

#include "gpu/ExecutionMode.h"
#include "gpu/Parallel.h"
#include "gpu/PlaneMemory.h"
#include "gpu/TextureTraffic.h"
#include "gpu/Types.h"

namespace gpu::detail {

namespace {

constexpr size_t kRowAlignment = 64;
// Stripes per worker thread (several even out rows of unequal cost and late workers), their
// least height, and the rows a stripe advances per step (its held rows stay in cache).
constexpr uint64_t kStripesPerThread = 2, kMinStripeRows = 16, kStepRows = 4;

struct Rows {
    uint64_t begin = 0, end = 0;
    bool empty() const { return begin >= end; }
    uint64_t count() const { return empty() ? 0 : end - begin; }
    void include(const Rows& r) {
        if (r.empty()) return;
        if (empty()) {
            *this = r;
            return;
        }
        begin = std::min(begin, r.begin);
        end = std::max(end, r.end);
    }
    bool operator==(const Rows&) const = default;
};

bool isRead(Access a) { return a == Access::read || a == Access::readWrite; }
bool isWrite(Access a) { return a == Access::write || a == Access::readWrite; }

// A texture as one group sees it.
struct GroupTexture {
    TextureBinding binding;
    bool memoryless = false;
    int producer = -1;       // stage (index in the group) that writes it
    int firstReader = -1;     // the first stage that reads it before it is written
    bool inPlace = false;     // its producer reads and writes it
    int writer = -1;          // a stage that wrote it before its in-place producer changed it
    bool held = false;        // lives in rows held per worker during the sweep
    int unit = -1;            // memoryless, made and read within the blocks of this unit
    bool stepped = false;     // ... within one run of its row-for-row members: a step's rows
    size_t heldPitch = 0, heldOffset = 0, heldRows = 0;  // held rows, or its rows of a unit's block
    std::vector<int> readers;  // stages that read it before it is written, or changed in place
};

// Stages that take the rows of stored textures in aligned blocks, each block claimed by the
// first stripe that needs it and computed once, at the owner's turn: an in-place conversion
// (its rows may then be read beyond the stripe that owns them) after the stages that read the
// rows it is about to change, and after the stage that wrote them if the group made them (so
// they are converted while in cache), or a stage that takes its rows in blocks of several.
// Conversions whose readers share a stage (a difference of two frames) are one unit, with the
// stages that take what the members make in memoryless textures (its reductions): those rows
// live for a block, or for a step of one.
struct Unit {
    int owner = -1;            // the last member
    std::vector<int> members;  // stages, in order
    // Per member: the run of consecutive members taking rows one by one that go through a block
    // a step at a time (1, 2, ...), or 0 for a member that takes the whole block.
    std::vector<int> run;
    uint64_t granule = 1, rowCount = 0;
};

// How a group of stages runs: the rows of every stage in every stripe.
struct Plan {
    size_t first = 0, last = 0;  // stages [first, last)
    std::vector<GroupTexture> textures;
    std::vector<std::array<int, kMaxTextureBindings>> textureOf;  // per stage and binding, -1 unbound
    std::vector<Unit> units;
    std::vector<int> unitOf;  // per stage, -1: none
    uint64_t stripes = 0, step = 0, smallest = 0;  // in rows of the smallest stage
    std::vector<uint64_t> bounds;                 // stripe i: rows [bounds[i], bounds[i + 1]) of the smallest stage
    std::vector<std::vector<Rows>> core, need;  // [stage][stripe]
    std::vector<std::vector<std::pair<size_t, int>>> readers;  // per stage: later stages and bindings reading its output
    std::vector<bool> sink;         // per stage: computes its own stripe for its own sake
    std::vector<uint64_t> ratio;    // per stage: its rows per row of the smallest stage
    size_t heldBytes = 0;
    std::string problem;  // empty: the group can run
};

class Planner {
public:
    explicit Planner(const std::vector<FusedStage>& stages) : stages_(stages) {}

    Plan plan(size_t first, size_t last) const {
        Plan p;
        p.first = first;
        p.last = last;
        if (mapTextures(p) && formUnits(p) && rows(p)) hold(p);
        return p;
    }

    // The memoryless texture bound by a stage in [first, last) that a stage from `last` on reads.
    bool memorylessCrosses(size_t first, size_t last) const {
        for (size_t s = first; s < last; ++s)
            for (int b = 0; b < kMaxTextureBindings; ++b) {
                const FusedStage& stage = stages_[s];
                if (!stage.memoryless[b] || !isWrite(stage.footprint.textures[b].access)) continue;
                for (size_t later = last; later < stages_.size(); ++later)
                    for (int c = 0; c < kMaxTextureBindings; ++c)
                        if (stages_[later].args.textures[c].data == stage.args.textures[b].data &&
                            stages_[later].args.textures[c].bound())
                            return true;
            }
        return false;
    }

private:
    bool fail(Plan& p, size_t stage, const std::string& why) const {
        p.problem = stages_[stage].name + ": " + why;
        return false;
    }

    bool mapTextures(Plan& p) const {
        std::map<const void*, int> index;
        for (size_t s = p.first; s < p.last; ++s) {
            const FusedStage& stage = stages_[s];
            std::array<int, kMaxTextureBindings> of;
            of.fill(-1);
            // Reads first, so that a stage reading its own output in place is no read-before-write.
            for (int pass = 0; pass < 2; ++pass)
                for (int b = 0; b < kMaxTextureBindings; ++b) {
                    const TextureBinding& binding = stage.args.textures[b];
                    const Access access = stage.footprint.textures[b].access;
                    if (!binding.bound() || access == Access::none) continue;
                    auto [it, added] = index.emplace(binding.data, static_cast<int>(p.textures.size()));
                    if (added) {
                        GroupTexture& t = p.textures.emplace_back();
                        t.binding = binding;
                        t.memoryless = stage.memoryless[b];
                    }
                    GroupTexture& t = p.textures[static_cast<size_t>(it->second)];
                    of[b] = it->second;
                    const int here = static_cast<int>(s - p.first);
                    if (pass == 0 && access == Access::read && !t.inPlace) {
                        if (t.memoryless && t.producer < 0)
                            return fail(p, s, "texture " + std::to_string(b) +
                                                  " is memoryless and no earlier dispatch of the fused pass writes it.");
                        if (t.firstReader < 0 && t.producer < 0) t.firstReader = here;
                        if (t.readers.empty() || t.readers.back() != here) t.readers.push_back(here);
                    }
                    if (pass == 1 && isWrite(access)) {
                        if (t.producer >= 0 && t.producer != here) {
                            if (access != Access::readWrite || !changesWhatItWrote(p, t, s))
                                return fail(p, s, "texture " + std::to_string(b) + " is written by two dispatches of one fused pass.");
                            t.writer = t.producer;
                        }
                        if (t.firstReader >= 0 && t.firstReader != here &&
                            !(access == Access::readWrite && readsBeforeInPlace(p, t, s)))
                            return fail(p, s, "texture " + std::to_string(b) + " is written after an earlier dispatch read it.");
                        t.producer = here;
                        t.inPlace = access == Access::readWrite;
                        if (t.inPlace && t.memoryless)
                            return fail(p, s, "texture " + std::to_string(b) + " is memoryless and cannot be changed in place.");
                    }
                }
            p.textureOf.push_back(of);
        }
        return true;
    }

    // The stage binds no texture but `data`.
    static bool bindsOnly(const FusedStage& stage, const void* data) {
        for (int b = 0; b < kMaxTextureBindings; ++b)
            if (stage.args.textures[b].bound() && stage.footprint.textures[b].access != Access::none &&
                stage.args.textures[b].data != data)
                return false;
        return true;
    }

    static bool rowForRow(const BindingFootprint& f) { return f.scale == 1 && f.above == 0 && f.below == 0; }

    // Reads the texture `data` row for row: on that texture it can run on any block of rows.
    static bool readsRowForRow(const FusedStage& stage, const void* data) {
        for (int b = 0; b < kMaxTextureBindings; ++b) {
            const BindingFootprint& f = stage.footprint.textures[b];
            if (stage.args.textures[b].data == data && (f.access != Access::read || !rowForRow(f))) return false;
        }
        return true;
    }

    // Stage `s` converts t in place after other stages read it: allowed when all of them take
    // part in its blocks (whether what else they bind lets them is for formUnits to say).
    bool readsBeforeInPlace(const Plan& p, const GroupTexture& t, size_t s) const {
        if (!bindsOnly(stages_[s], t.binding.data) || t.memoryless) return false;
        for (int reader : t.readers)
            if (p.first + static_cast<size_t>(reader) != s &&
                !readsRowForRow(stages_[p.first + static_cast<size_t>(reader)], t.binding.data))
                return false;
        return true;
    }

    // Stage `s` changes t in place after the stage that wrote it: allowed when that stage makes
    // it row for row from textures the group does not write, and every stage that read it
    // since takes part in its blocks.
    bool changesWhatItWrote(const Plan& p, const GroupTexture& t, size_t s) const {
        if (t.inPlace || t.firstReader >= 0 || !readsBeforeInPlace(p, t, s)) return false;
        const FusedStage& writer = stages_[p.first + static_cast<size_t>(t.producer)];
        if (writer.finish || writer.rowGranule > 1) return false;
        for (int b = 0; b < kMaxTextureBindings; ++b) {
            const TextureBinding& binding = writer.args.textures[b];
            const BindingFootprint& f = writer.footprint.textures[b];
            if (!binding.bound() || f.access == Access::none) continue;
            if (f.scale != 1 || f.above != 0 || f.below != 0) return false;
            const Access wanted = binding.data == t.binding.data ? Access::write : Access::read;
            if (f.access != wanted) return false;
            if (wanted == Access::read &&
                std::any_of(p.textures.begin(), p.textures.end(),
                            [&](const GroupTexture& other) { return other.binding.data == binding.data && other.producer >= 0; }))
                return false;
        }
        return true;
    }

    bool formUnits(Plan& p) const {
        const size_t n = p.last - p.first;
        p.unitOf.assign(n, -1);
        // Each conversion with its writer and first readers; a stage in two makes them one.
        std::vector<std::vector<int>> sets;
        auto join = [&](size_t set, int stage) {
            const int was = p.unitOf[static_cast<size_t>(stage)];
            if (was == static_cast<int>(set)) return false;
            if (was < 0) {
                sets[set].push_back(stage);
                p.unitOf[static_cast<size_t>(stage)] = static_cast<int>(set);
                return true;
            }
            for (int moved : sets[static_cast<size_t>(was)]) {
                sets[set].push_back(moved);
                p.unitOf[static_cast<size_t>(moved)] = static_cast<int>(set);
            }
            sets[static_cast<size_t>(was)].clear();
            return true;
        };
        for (const GroupTexture& t : p.textures) {
            if (!t.inPlace || !bindsOnly(stages_[p.first + static_cast<size_t>(t.producer)], t.binding.data)) continue;
            const size_t set = sets.size();
            sets.emplace_back();
            if (t.writer >= 0) join(set, t.writer);
            for (int reader : t.readers) join(set, reader);
            join(set, t.producer);
        }
        // Stages that read what members make in memoryless textures take the rows of the same blocks.
        for (bool grown = true; grown;) {
            grown = false;
            for (size_t set = 0; set < sets.size(); ++set)
                for (size_t i = 0; i < sets[set].size(); ++i)
                    for (size_t reader : memorylessReaders(p, static_cast<size_t>(sets[set][i])))
                        grown |= join(set, static_cast<int>(reader));
        }
        for (std::vector<int>& members : sets) {
            if (members.empty()) continue;
            std::sort(members.begin(), members.end());
            Unit unit;
            unit.owner = members.back();
            unit.members = std::move(members);
            p.units.push_back(std::move(unit));
        }
        p.unitOf.assign(n, -1);
        for (size_t u = 0; u < p.units.size(); ++u)
            for (int m : p.units[u].members) p.unitOf[static_cast<size_t>(m)] = static_cast<int>(u);
        for (size_t k = 0; k < n; ++k) {
            const FusedStage& stage = stages_[p.first + k];
            if (stage.rowGranule <= 1 || p.unitOf[k] >= 0) continue;
            for (int b = 0; b < kMaxTextureBindings; ++b) {
                const int t = p.textureOf[k][b];
                if (t >= 0 && p.textures[static_cast<size_t>(t)].producer >= 0)
                    return fail(p, p.first + k, "takes its rows in blocks from a texture written in the same pass.");
            }
            Unit unit;
            unit.owner = static_cast<int>(k);
            unit.members.push_back(static_cast<int>(k));
            p.unitOf[k] = static_cast<int>(p.units.size());
            p.units.push_back(std::move(unit));
        }
        for (size_t u = 0; u < p.units.size(); ++u) {
            Unit& unit = p.units[u];
            unit.rowCount = stages_[p.first + static_cast<size_t>(unit.owner)].rowCount;
            for (int m : unit.members) {
                const FusedStage& member = stages_[p.first + static_cast<size_t>(m)];
                if (member.rowCount != unit.rowCount)
                    return fail(p, p.first + static_cast<size_t>(m), "reads a texture in place of another height.");
                unit.granule = std::lcm(unit.granule, std::max<uint64_t>(member.rowGranule, 1));
            }
            if (!placeUnit(p, u)) return false;
        }
        return true;
    }

    // Later stages that read a memoryless texture stage k writes.
    std::vector<size_t> memorylessReaders(const Plan& p, size_t k) const {
        std::vector<size_t> readers;
        for (int b = 0; b < kMaxTextureBindings; ++b) {
            const int t = p.textureOf[k][b];
            if (t < 0 || !p.textures[static_cast<size_t>(t)].memoryless ||
                !isWrite(stages_[p.first + k].footprint.textures[b].access))
                continue;
            for (size_t j = k + 1; j < p.last - p.first; ++j)
                for (int c = 0; c < kMaxTextureBindings; ++c)
                    if (p.textureOf[j][c] == t && isRead(stages_[p.first + j].footprint.textures[c].access))
                        readers.push_back(j);
        }
        return readers;
    }

    // A unit's members run on its blocks alone, at the owner's turn: what they bind that the
    // group writes, members make, row for row, and no stage between them binds it. Its
    // memoryless textures then live for a block, or for a step of one.
    bool placeUnit(Plan& p, size_t u) const {
        Unit& unit = p.units[u];
        auto member = [&](int stage) { return stage >= 0 && p.unitOf[static_cast<size_t>(stage)] == static_cast<int>(u); };
        for (int m : unit.members) {
            const size_t k = static_cast<size_t>(m);
            for (int b = 0; b < kMaxTextureBindings; ++b) {
                const int t = p.textureOf[k][b];
                if (t < 0) continue;
                GroupTexture& texture = p.textures[static_cast<size_t>(t)];
                if (texture.producer < 0) continue;
                const bool made = member(texture.producer) && (texture.writer < 0 || member(texture.writer));
                if (!made || !rowForRow(stages_[p.first + k].footprint.textures[b]))
                    return fail(p, p.first + k, "texture " + std::to_string(b) +
                                                    " is made outside the blocks in which this dispatch runs.");
                if (texture.memoryless) texture.unit = static_cast<int>(u);
            }
        }
        // A memoryless texture bound only within one run needs a step's rows.
        unit.run.assign(unit.members.size(), 0);
        for (size_t i = 0, runs = 0; i < unit.members.size(); ++i) {
            if (stages_[p.first + static_cast<size_t>(unit.members[i])].rowGranule > 1) continue;
            if (i == 0 || unit.run[i - 1] == 0) ++runs;
            unit.run[i] = static_cast<int>(runs);
        }
        for (size_t t = 0; t < p.textures.size(); ++t) {
            GroupTexture& texture = p.textures[t];
            if (texture.unit != static_cast<int>(u)) continue;
            std::optional<int> only;
            texture.stepped = true;
            for (size_t i = 0; i < unit.members.size(); ++i)
                for (int b = 0; b < kMaxTextureBindings; ++b) {
                    if (p.textureOf[static_cast<size_t>(unit.members[i])][b] != static_cast<int>(t)) continue;
                    if (!only) only = unit.run[i];
                    texture.stepped &= unit.run[i] > 0 && unit.run[i] == *only;
                }
        }
        for (size_t k = static_cast<size_t>(unit.members.front()) + 1; k < static_cast<size_t>(unit.owner); ++k) {
            if (member(static_cast<int>(k))) continue;
            for (int b = 0; b < kMaxTextureBindings; ++b) {
                const int t = p.textureOf[k][b];
                if (t < 0) continue;
                const GroupTexture& texture = p.textures[static_cast<size_t>(t)];
                if (member(texture.producer) || member(texture.writer))
                    return fail(p, p.first + k, "texture " + std::to_string(b) +
                                                    " is made in blocks that are computed after this dispatch.");
            }
        }
        return true;
    }

    // The rows of every stage in every stripe: cut the stripes, find who reads what, and
    // propagate each stage's need from its readers.
    bool rows(Plan& p) const {
        cutStripes(p);
        findReaders(p);
        propagateNeeds(p);
        return inPlaceStaysInStripes(p);
    }

    // Stripes are whole rows of the group's smallest stage, and the same fraction of every
    // larger one, so that a halving stage's stripe covers exactly the rows of its source's
    // stripe. Run in order, each takes a share of the rows left, so the last ones are short
    // and no worker is left with a long stripe while the others wait.
    void cutStripes(Plan& p) const {
        const size_t n = p.last - p.first;
        uint64_t smallest = UINT64_MAX;
        for (size_t s = p.first; s < p.last; ++s) smallest = std::min(smallest, stages_[s].rowCount);
        if (smallest == 0) smallest = 1;
        const uint64_t fixed = stripeRows(), threads = static_cast<uint64_t>(workerThreadCount());
        p.bounds.assign(1, 0);
        while (p.bounds.back() < smallest) {
            const uint64_t left = smallest - p.bounds.back();
            uint64_t height = fixed;
            if (height == 0)
                height = threads <= 1 ? left
                                      : std::max((left + kStripesPerThread * threads - 1) / (kStripesPerThread * threads),
                                                 kMinStripeRows);
            p.bounds.push_back(p.bounds.back() + std::min(height, left));
        }
        p.smallest = smallest;
        p.step = kStepRows;
        p.stripes = p.bounds.size() - 1;
        p.core.assign(n, std::vector<Rows>(p.stripes));
        p.need.assign(n, std::vector<Rows>(p.stripes));
        p.ratio.assign(n, 1);
        p.sink.assign(n, false);
        for (size_t k = 0; k < n; ++k) {
            const uint64_t total = stages_[p.first + k].rowCount, ratio = total / smallest;
            p.ratio[k] = ratio;
            for (uint64_t i = 0; i < p.stripes; ++i)
                p.core[k][i] = {std::min(total, p.bounds[i] * ratio),
                                i + 1 == p.stripes ? total : std::min(total, p.bounds[i + 1] * ratio)};
        }
    }

    // The later stages, with their binding, that read what each stage writes.
    void findReaders(Plan& p) const {
        const size_t n = p.last - p.first;
        std::vector<std::vector<std::pair<size_t, int>>>& readers = p.readers;
        readers.assign(n, {});
        for (size_t j = 0; j < n; ++j)
            for (int b = 0; b < kMaxTextureBindings; ++b) {
                const int t = p.textureOf[j][b];
                if (t < 0 || !isRead(stages_[p.first + j].footprint.textures[b].access)) continue;
                const int producer = p.textures[static_cast<size_t>(t)].producer;
                if (producer >= 0 && static_cast<size_t>(producer) < j) readers[static_cast<size_t>(producer)].push_back({j, b});
            }
    }

    // From the last stage back: whether each stage is a sink, and the rows it must compute in
    // each stripe, its core if it is a sink and whatever its readers' needs reach.
    void propagateNeeds(Plan& p) const {
        const size_t n = p.last - p.first;
        const std::vector<std::vector<std::pair<size_t, int>>>& readers = p.readers;
        for (size_t k = n; k-- > 0;) {
            const FusedStage& stage = stages_[p.first + k];
            bool sink = static_cast<bool>(stage.finish);
            bool writesAny = false;
            for (int b = 0; b < kMaxTextureBindings; ++b) {
                const int t = p.textureOf[k][b];
                if (t < 0 || !isWrite(stage.footprint.textures[b].access)) continue;
                writesAny = true;
                if (!p.textures[static_cast<size_t>(t)].memoryless) sink = true;
            }
            if (!writesAny) sink = true;
            p.sink[k] = sink;
            for (uint64_t i = 0; i < p.stripes; ++i) {
                Rows need = sink ? p.core[k][i] : Rows{};
                for (auto [j, b] : readers[k]) {
                    const Rows& wanted = p.need[j][i];
                    if (wanted.empty()) continue;
                    const BindingFootprint& f = stages_[p.first + j].footprint.textures[b];
                    const uint64_t low = wanted.begin * f.scale, high = (wanted.end - 1) * f.scale + f.scale - 1 + f.below;
                    need.include({low > f.above ? low - f.above : 0, std::min(stage.rowCount, high + 1)});
                }
                p.need[k][i] = need;
            }
        }
    }

    // A stage changing a texture in place outside a unit must not be needed beyond its stripe,
    // where another stripe still reads the rows it changes.
    bool inPlaceStaysInStripes(Plan& p) const {
        for (size_t k = p.last - p.first; k-- > 0;) {
            for (int b = 0; b < kMaxTextureBindings; ++b) {
                const int t = p.textureOf[k][b];
                if (t < 0 || !p.textures[static_cast<size_t>(t)].inPlace ||
                    p.textures[static_cast<size_t>(t)].producer != static_cast<int>(k) || p.unitOf[k] >= 0)
                    continue;
                for (uint64_t i = 0; i < p.stripes; ++i)
                    if (!(p.need[k][i] == p.core[k][i]))
                        return fail(p, p.first + k, "texture " + std::to_string(b) +
                                                        " is changed in place and read beyond its stripe.");
            }
        }
        return true;
    }

    // Textures written in the group that are memoryless, or stored but computed on more rows
    // than their stripe, live in rows held per worker: a window of the rows that the stages
    // reading them still need, twice as many as the widest the steps of any stripe ask for, so
    // that the window slides back to its start only now and then.
    void hold(Plan& p) const;

    const std::vector<FusedStage>& stages_;
};

// Walks a stripe in steps of a few rows: at each step every stage computes the next rows of
// its own stripe if it is a sink, and the rows that the stages reading it need for their step.
class Stepper {
public:
    Stepper(const Plan& plan, uint64_t stripe) : p_(plan), stripe_(stripe), done_(n()), limit_(n()) {
        for (size_t k = 0; k < n(); ++k) done_[k] = limit_[k] = p_.need[k][stripe].begin;
        const uint64_t begin = p_.bounds[stripe], end = p_.bounds[stripe + 1];
        steps_ = std::max<uint64_t>((end - begin + p_.step - 1) / p_.step, 1);
    }
    size_t n() const { return p_.last - p_.first; }

    // The rows of every stage at step s (1 .. steps_), from the last stage back.
    void plan(uint64_t s, const std::vector<FusedStage>& stages) {
        for (size_t k = n(); k-- > 0;) {
            const Rows& need = p_.need[k][stripe_];
            if (need.empty() || s == steps_) {
                limit_[k] = need.empty() ? done_[k] : need.end;
                continue;
            }
            uint64_t limit = need.begin;
            if (p_.sink[k]) {
                const Rows& core = p_.core[k][stripe_];
                limit = std::max(limit, std::min(core.end, core.begin + s * p_.step * p_.ratio[k]));
            }
            for (auto [j, b] : p_.readers[k]) {
                if (limit_[j] <= done_[j]) continue;
                const BindingFootprint& f = stages[p_.first + j].footprint.textures[b];
                limit = std::max(limit, (limit_[j] - 1) * f.scale + f.scale + f.below);
            }
            limit_[k] = std::max(done_[k], std::min(limit, need.end));
        }
    }

    // The first row of texture t, written by stage k, that a stage still reads.
    uint64_t keepFrom(size_t k, int t, const std::vector<FusedStage>& stages) const {
        uint64_t low = done_[k];
        for (auto [j, b] : p_.readers[k]) {
            if (p_.textureOf[j][b] != t || done_[j] >= p_.need[j][stripe_].end) continue;
            const BindingFootprint& f = stages[p_.first + j].footprint.textures[b];
            const uint64_t first = done_[j] * f.scale;
            low = std::min(low, first > f.above ? first - f.above : 0);
        }
        return std::max(low, p_.need[k][stripe_].begin);
    }

    // Calls visit(k, rows) for every stage with rows to compute, step by step.
    template <class Visit>
    void walk(const std::vector<FusedStage>& stages, Visit&& visit) {
        for (uint64_t s = 1; s <= steps_; ++s) {
            plan(s, stages);
            for (size_t k = 0; k < n(); ++k) {
                const Rows rows{done_[k], limit_[k]};
                if (rows.empty()) continue;
                visit(k, rows);
                done_[k] = limit_[k];
            }
        }
    }

private:
    const Plan& p_;
    uint64_t stripe_;
    std::vector<uint64_t> done_, limit_;
    uint64_t steps_ = 1;
};

// The textures stage k writes into held rows.
template <class Visit>
void forHeldOutputs(const std::vector<FusedStage>& stages, const Plan& p, size_t k, Visit&& visit) {
    for (int b = 0; b < kMaxTextureBindings; ++b) {
        const int t = p.textureOf[k][b];
        if (t < 0 || !isWrite(stages[p.first + k].footprint.textures[b].access) || !p.textures[static_cast<size_t>(t)].held)
            continue;
        visit(b, t);
    }
}

void Planner::hold(Plan& p) const {
    for (GroupTexture& t : p.textures) {
        if (t.producer < 0 || t.inPlace || t.unit >= 0) continue;
        const size_t k = static_cast<size_t>(t.producer);
        bool beyond = false;
        for (uint64_t i = 0; i < p.stripes; ++i) beyond |= !(p.need[k][i] == p.core[k][i]) && !p.need[k][i].empty();
        if (t.memoryless || beyond) t.held = true;
    }
    std::vector<uint64_t> widest(p.textures.size(), 1);
    for (uint64_t i = 0; i < p.stripes; ++i) {
        Stepper stepper(p, i);
        stepper.walk(stages_, [&](size_t k, const Rows& rows) {
            forHeldOutputs(stages_, p, k, [&](int, int t) {
                uint64_t& w = widest[static_cast<size_t>(t)];
                w = std::max(w, rows.end - stepper.keepFrom(k, t, stages_));
            });
        });
    }
    for (size_t i = 0; i < p.textures.size(); ++i) {
        GroupTexture& t = p.textures[i];
        if (!t.held && t.unit < 0) continue;
        t.heldRows = t.held ? 2 * widest[i] : t.stepped ? kStepRows : p.units[static_cast<size_t>(t.unit)].granule;
        t.heldPitch = (t.binding.width * bytesPerPixel(t.binding.format) + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        t.heldOffset = p.heldBytes;
        p.heldBytes += t.heldPitch * t.heldRows;
    }
}

// Rows held by this worker thread, reused by every sweep it runs.
// Nothing in them is read before a stage writes it, so they are not cleared.
const PlaneMemory& workerRows(size_t bytes) {
    thread_local PlaneMemory held;
    if (held.size() < bytes + kRowAlignment) held = PlaneMemory(bytes + kRowAlignment);
    return held;
}

// Per unit and block: not started, being computed, done, or failed.
enum BlockState : uint8_t { kBlockOpen, kBlockClaimed, kBlockDone, kBlockFailed };
using BlockStates = std::vector<std::vector<std::atomic<uint8_t>>>;

// Every block of the unit that meets `rows`: computed here if no other stripe has taken it,
// else waited for (it is short: a block, never a stripe). The unit's memoryless textures live
// in the worker's rows from `held` on, one block at a time.
void runBlocks(const std::vector<FusedStage>& stages, const Plan& p, const Unit& unit,
               std::vector<std::atomic<uint8_t>>& states, const Rows& rows, uintptr_t held) {
    for (uint64_t block = rows.begin / unit.granule; block * unit.granule < rows.end; ++block) {
        std::atomic<uint8_t>& state = states[block];
        uint8_t open = kBlockOpen;
        if (state.compare_exchange_strong(open, kBlockClaimed, std::memory_order_acquire)) {
            const uint64_t begin = block * unit.granule, end = std::min(unit.rowCount, begin + unit.granule);
            auto runMember = [&](int m, uint64_t first, uint64_t stop) {
                const FusedStage& stage = stages[p.first + static_cast<size_t>(m)];
                KernelArguments args = stage.args;
                for (int b = 0; b < kMaxTextureBindings; ++b) {
                    const int t = p.textureOf[static_cast<size_t>(m)][b];
                    if (t < 0 || p.textures[static_cast<size_t>(t)].unit < 0) continue;
                    const GroupTexture& texture = p.textures[static_cast<size_t>(t)];
                    const uint64_t row0 = texture.stepped ? first : begin;
                    args.textures[b].data = reinterpret_cast<void*>(held + texture.heldOffset - row0 * texture.heldPitch);
                    args.textures[b].rowPitch = texture.heldPitch;
                }
                stage.rows(args, first, stop);
            };
            try {
                // A run of members that take rows one by one goes a step at a time, in cache;
                // a member that takes blocks, on the whole block.
                for (size_t i = 0, j = 0; i < unit.members.size(); i = j) {
                    if (unit.run[i] == 0) {
                        runMember(unit.members[i], begin, end);
                        j = i + 1;
                        continue;
                    }
                    for (j = i; j < unit.members.size() && unit.run[j] == unit.run[i];) ++j;
                    for (uint64_t y = begin; y < end; y += kStepRows)
                        for (size_t m = i; m < j; ++m) runMember(unit.members[m], y, std::min(end, y + kStepRows));
                }
            } catch (...) {
                state.store(kBlockFailed, std::memory_order_release);
                state.notify_all();
                throw;
            }
            state.store(kBlockDone, std::memory_order_release);
            state.notify_all();
            continue;
        }
        // Blocks rather than yields: on a loaded machine a spinning waiter takes the core that
        // the claiming thread needs to finish the block.
        for (uint8_t s = state.load(std::memory_order_acquire); s != kBlockDone; s = state.load(std::memory_order_acquire)) {
            if (s == kBlockFailed) throw GpuError(stages[p.first + static_cast<size_t>(unit.owner)].name + " failed.");
            state.wait(s, std::memory_order_acquire);
        }
    }
}

// One worker's sweep of one stripe: every stage's rows step by step, the held textures in the
// worker's rows. Row y of held texture t sits at row y - windowFirst_[t] of its held rows.
class StripeSweep {
public:
    StripeSweep(const std::vector<FusedStage>& stages, const Plan& p, uint64_t stripe)
        : stages_(stages), p_(p), stripe_(stripe), stepper_(p, stripe) {
        const PlaneMemory& held = workerRows(p.heldBytes);
        base_ = (reinterpret_cast<uintptr_t>(held.data()) + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        thread_local std::vector<uint64_t> windowFirst;
        windowFirst.assign(p.textures.size(), 0);
        for (size_t t = 0; t < p.textures.size(); ++t)
            if (p.textures[t].held) windowFirst[t] = p.need[static_cast<size_t>(p.textures[t].producer)][stripe].begin;
        windowFirst_ = &windowFirst;
    }

    // A unit's members run together in its blocks, on the rows any of them needs, once the walk
    // reaches the owner or a stage after it.
    void run(BlockStates& blocks) {
        thread_local std::vector<Rows> pending;
        pending.assign(p_.units.size(), Rows{});
        auto runPending = [&](size_t upTo) {
            for (size_t u = 0; u < pending.size(); ++u) {
                if (pending[u].empty() || static_cast<size_t>(p_.units[u].owner) > upTo) continue;
                runBlocks(stages_, p_, p_.units[u], blocks[u], pending[u], base_);
                pending[u] = {};
            }
        };
        stepper_.walk(stages_, [&](size_t k, const Rows& rows) {
            const int u = p_.unitOf[k];
            if (u >= 0) pending[static_cast<size_t>(u)].include(rows);
            runPending(k);
            if (u < 0) computeRows(k, rows);
        });
        runPending(SIZE_MAX);
    }

private:
    unsigned char* heldRow(const GroupTexture& texture, size_t t, uint64_t y) const {
        return reinterpret_cast<unsigned char*>(base_ + texture.heldOffset + (y - (*windowFirst_)[t]) * texture.heldPitch);
    }

    // Room for the new rows of stage k's held outputs: the rows still read move to the start
    // of the window.
    void makeRoom(size_t k, const Rows& rows) {
        forHeldOutputs(stages_, p_, k, [&](int, int ti) {
            const size_t t = static_cast<size_t>(ti);
            const GroupTexture& texture = p_.textures[t];
            uint64_t& first = (*windowFirst_)[t];
            if (rows.end - first <= texture.heldRows) return;
            const uint64_t keep = stepper_.keepFrom(k, ti, stages_);
            if (keep < rows.begin)
                std::memmove(reinterpret_cast<void*>(base_ + texture.heldOffset), heldRow(texture, t, keep),
                             (rows.begin - keep) * texture.heldPitch);
            first = keep;
        });
    }

    // Stage k's bindings, its held textures pointing into the worker's rows.
    KernelArguments heldArguments(size_t k) const {
        KernelArguments args = stages_[p_.first + k].args;
        for (int b = 0; b < kMaxTextureBindings; ++b) {
            const int t = p_.textureOf[k][b];
            if (t < 0 || !p_.textures[static_cast<size_t>(t)].held) continue;
            const GroupTexture& texture = p_.textures[static_cast<size_t>(t)];
            args.textures[b].data = reinterpret_cast<void*>(base_ + texture.heldOffset -
                                                            (*windowFirst_)[static_cast<size_t>(t)] * texture.heldPitch);
            args.textures[b].rowPitch = texture.heldPitch;
        }
        return args;
    }

    // A stored texture computed into held rows receives the rows of its own stripe.
    void storeCore(size_t k, const Rows& rows, const KernelArguments& args) const {
        const Rows& core = p_.core[k][stripe_];
        forHeldOutputs(stages_, p_, k, [&](int b, int t) {
            const GroupTexture& texture = p_.textures[static_cast<size_t>(t)];
            if (texture.memoryless) return;
            const size_t rowBytes = texture.binding.width * bytesPerPixel(texture.binding.format);
            for (uint64_t y = std::max(rows.begin, core.begin); y < std::min(rows.end, core.end); ++y)
                std::memcpy(texture.binding.row<unsigned char>(y), args.textures[b].row<unsigned char>(y), rowBytes);
        });
    }

    void computeRows(size_t k, const Rows& rows) {
        makeRoom(k, rows);
        const KernelArguments args = heldArguments(k);
        stages_[p_.first + k].rows(args, rows.begin, rows.end);
        storeCore(k, rows, args);
    }

    const std::vector<FusedStage>& stages_;
    const Plan& p_;
    uint64_t stripe_;
    Stepper stepper_;
    uintptr_t base_ = 0;
    std::vector<uint64_t>* windowFirst_ = nullptr;
};

// Each stored texture costs one read of what the group takes from storage and one write of
// what it leaves there, however many stages use its rows in cache.
void countTraffic(const Plan& p) {
    uint64_t read = 0, written = 0;
    for (const GroupTexture& t : p.textures) {
        if (t.memoryless) continue;
        const uint64_t bytes = t.binding.width * t.binding.height * bytesPerPixel(t.binding.format);
        if (t.producer < 0 || (t.inPlace && t.writer < 0) || t.firstReader >= 0) read += bytes;
        if (t.producer >= 0) written += bytes;
    }
    countTextureTraffic(read, written);
}

} // namespace

namespace {

// The groups of a command buffer's stages: each the longest run of stages that can sweep
// together (most often all that are left), cut where no memoryless texture is read across the cut.
std::vector<Plan> planGroups(const std::vector<FusedStage>& stages) {
    const Planner planner(stages);
    std::vector<Plan> plans;
    size_t first = 0;
    while (first < stages.size()) {
        size_t last = stages.size();
        Plan plan = planner.plan(first, last);
        if (!plan.problem.empty()) {
            plan = planner.plan(first, first + 1);
            if (!plan.problem.empty()) throw GpuError(plan.problem);
            last = first + 1;
            while (last < stages.size()) {
                Plan longer = planner.plan(first, last + 1);
                if (!longer.problem.empty()) break;
                plan = std::move(longer);
                ++last;
            }
        }
        while (last > first + 1 && planner.memorylessCrosses(first, last)) {
            --last;
            plan = planner.plan(first, last);
        }
        if (planner.memorylessCrosses(first, last)) {
            Plan failing = planner.plan(first, last + 1);
            throw GpuError(failing.problem.empty() ? stages[last].name + ": a memoryless texture cannot be held across this dispatch."
                                                   : failing.problem);
        }
        plans.push_back(std::move(plan));
        first = last;
    }
    return plans;
}

// What a plan depends on: per stage its rows, footprint, bindings, storage and whether it
// reduces, with the stripe settings. Equal keys give equal plans. A plan holds texture
// addresses (the identity of a binding, where a stored texture's rows go), so they are part of
// the key: a plan kept for textures since freed serves only stages bound to the same addresses
// with the same sizes, formats and pitches, which is all it knows of them
// (FusedPassTest.PlanKeptForFreedTexturesServesTheTexturesMadeInTheirPlace).
std::vector<uint64_t> planKey(const std::vector<FusedStage>& stages) {
    std::vector<uint64_t> key{stages.size(), stripeRows(), static_cast<uint64_t>(workerThreadCount())};
    for (const FusedStage& stage : stages) {
        key.insert(key.end(), {stage.rowCount, stage.rowGranule, stage.finish ? 1u : 0u});
        for (int b = 0; b < kMaxTextureBindings; ++b) {
            const BindingFootprint& f = stage.footprint.textures[b];
            const TextureBinding& t = stage.args.textures[b];
            key.insert(key.end(), {static_cast<uint64_t>(f.access) | uint64_t{f.scale} << 8 | uint64_t{f.above} << 16 |
                                       uint64_t{f.below} << 24 | uint64_t{stage.memoryless[static_cast<size_t>(b)]} << 32 |
                                       uint64_t{static_cast<uint8_t>(t.format)} << 40,
                                   reinterpret_cast<uintptr_t>(t.data), t.width, t.height, t.rowPitch});
        }
    }
    return key;
}

// A metric records the same stages on the same textures for every frame: its plans are kept
// (the last few shapes of command buffer, any thread).
std::shared_ptr<const std::vector<Plan>> plansFor(const std::vector<FusedStage>& stages) {
    constexpr size_t kKept = 32;
    static std::mutex mutex;
    static std::vector<std::pair<std::vector<uint64_t>, std::shared_ptr<const std::vector<Plan>>>> kept;
    std::vector<uint64_t> key = planKey(stages);
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].first == key) {
                std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i), kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return kept.front().second;
            }
    }
    auto plans = std::make_shared<const std::vector<Plan>>(planGroups(stages));
    std::lock_guard lock(mutex);
    kept.insert(kept.begin(), {std::move(key), plans});
    if (kept.size() > kKept) kept.pop_back();
    return plans;
}

} // namespace

std::string FusedPass::describe() const {
    std::ostringstream out;
    for (const Plan& plan : planGroups(stages_)) {
        out << "group: stages " << plan.first << ".." << plan.last - 1 << ", " << plan.stripes << " stripes, steps of "
            << plan.step << " rows, " << plan.heldBytes << " bytes held per worker\n  stripes:";
        for (uint64_t i = 0; i < plan.stripes; ++i) out << ' ' << plan.bounds[i] << ".." << plan.bounds[i + 1];
        out << " (rows of the smallest stage)\n";
        for (size_t k = 0; k < plan.last - plan.first; ++k) {
            const FusedStage& stage = stages_[plan.first + k];
            out << "  stage " << plan.first + k << ' ' << stage.name << ": " << stage.rowCount << " rows";
            if (plan.sink[k]) out << ", sink";
            if (const int u = plan.unitOf[k]; u >= 0)
                out << ", in the unit of stage " << plan.first + static_cast<size_t>(plan.units[static_cast<size_t>(u)].owner)
                    << " (blocks of " << plan.units[static_cast<size_t>(u)].granule << " rows)";
            forHeldOutputs(stages_, plan, k, [&](int b, int t) {
                out << ", texture " << b << " held in " << plan.textures[static_cast<size_t>(t)].heldRows << " rows";
            });
            out << '\n';
        }
    }
    return out.str();
}

void FusedPass::run() {
    std::vector<FusedStage> stages = std::move(stages_);
    stages_.clear();
    const std::shared_ptr<const std::vector<Plan>> plans = plansFor(stages);
    for (const Plan& plan : *plans) {
        countTraffic(plan);
        BlockStates blocks(plan.units.size());
        for (size_t u = 0; u < plan.units.size(); ++u)
            blocks[u] = std::vector<std::atomic<uint8_t>>((plan.units[u].rowCount + plan.units[u].granule - 1) /
                                                          plan.units[u].granule);
        // Stripes in order, each to the first worker free: the short last ones even out the end.
        std::atomic<uint64_t> next{0};
        runBands(std::min<uint64_t>(plan.stripes, static_cast<uint64_t>(workerThreadCount())), [&](uint64_t) {
            for (uint64_t stripe = next++; stripe < plan.stripes; stripe = next++) StripeSweep(stages, plan, stripe).run(blocks);
        });
        for (size_t s = plan.first; s < plan.last; ++s)
            if (stages[s].finish) stages[s].finish();
    }
}

} // namespace gpu::detail
