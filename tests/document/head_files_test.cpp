// Head files: the cube as .the, .phs with vertex gaps and odd widths, reading
// both back, and refusal of bad and cut files.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <tuple>
#include <vector>

#include "document/head_files.h"
#include "document/model_scope.h"
#include "fitting/kernel3d.h"
#include "foundation/random.h"
#include "framework/resources.h"
#include "model/model_io.h"
#include "model/morph.h"
#include "model/octree.h"
#include "tests/document/files_fixture.h"
#include "tests/driver/build_tally.h"
#include "tests/support/test_meshes.h"

namespace {

using filestest::FilesTest;
using namespace files;

class HeadFilesTest : public FilesTest {
protected:
    // Template id installed in the kernel, its octree filled.
    bool installFilled(CKernel3D& kernel, int id, svc::FaceTables& tables) {
        InstallHead(kernel, templateHead(id, tables));
        kernel.head->set_actual();
        return kernel.head->SetMinMaxOctree(false) == 1;
    }
    void TearDown() override {
        head.reset();
        FilesTest::TearDown();
    }

    // A cube whose vertices sit in slots 2..9 (0 and 1 were freed), with a
    // texture coordinate from each corner's position and a w x h texture.
    void gappedCube(int w, int h) {
        head = std::make_unique<head3>();
        head->set_actual();
        Index<vertex> d0 = testmesh::addVertex(*head, {}), d1 = testmesh::addVertex(*head, {});
        testmesh::build(*head, testmesh::subdividedCubeShape(1, 10));
        head->vertices.remove_index(d0);
        head->vertices.remove_index(d1);
        for (int t = head->triangles.first(); t != -1; t = head->triangles.nextOf(t)) {
            triangle& tr = head->triangles[t];
            for (int k = 0; k < 3; ++k) {
                const vector3<double>& p = tr.corner(k).data().position;
                tr.texture[k] = vector2<double>((p.x + 10) / 40, (p.y + 10) / 80 + 0.5);
            }
        }
        auto tex = std::make_unique<TextureImage>();
        tex->width = w;
        tex->height = h;
        for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < 3; ++c) tex->rgb.push_back(static_cast<unsigned char>(i * 3 + c * 80));
        head->texture = std::move(tex);
    }

    // The files the readers' refusals start from: template 121 as .the (the
    // tables' rows as given, plus `extra`), a gapped cube as .phs, and the
    // smallest .phs of version 1.
    struct SampleFiles {
        std::string the, phs, v1 = "1 3 1\n0 0 0 0\n1 10 0 0\n2 0 10 0\n0 0 1 2\n";
    };
    SampleFiles sampleFiles(const svc::TxtCoordinateRow* extra = nullptr) {
        SampleFiles f;
        svc::FaceTables tables;
        head = templateHead(121, tables);
        if (extra) tables.txtCoordinates.add(*extra);
        f.the = WriteTHE(*head, &tables, "t");
        head.reset();
        gappedCube(32, 2);
        std::string why;
        EXPECT_TRUE(WritePHS(*head, f.phs, why)) << why;
        head.reset();
        return f;
    }

    // A file the readers refuse, and why.
    struct Refused {
        const char* name;
        std::string bytes;
        bool phs;
        std::string reason = "";  // when given, the exact reason
    };
    // Each refused beside an open head, which stays as it was.
    void expectRefusedBesideTheOpenHead(const std::vector<Refused>& cases) {
        svc::FaceTables openTables;
        std::unique_ptr<head3> open = templateHead(121, openTables);
        open->set_actual();
        const std::string dump = testsupport::DumpHead(*open);
        for (const Refused& c : cases) {
            SCOPED_TRACE(c.name);
            HeadRead r;
            std::string why;
            EXPECT_FALSE(c.phs ? ParsePHS(c.bytes, r, why) : ParseTHE(c.bytes, r, why));
            EXPECT_FALSE(r.head);
            EXPECT_FALSE(why.empty());
            if (!c.reason.empty()) {
                EXPECT_EQ(why, c.reason);
            }
            std::printf("  %-40s %s\n", c.name, why.c_str());
            EXPECT_EQ(actual_head3, open.get());
            EXPECT_EQ(testsupport::DumpHead(*open), dump);
        }
    }

    std::unique_ptr<head3> head;
};

// s with its first `from` replaced by `to` (`from` must be there).
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

TEST_F(HeadFilesTest, CubeAsTheFile) {
    svc::FaceTables tables;
    head = templateHead(121, tables);
    std::string text = WriteTHE(*head, &tables, "t");
    std::string binary = WriteTHE(*head, &tables, "b");
    // The head writer writes text either way.
    EXPECT_EQ(binary, "\n" + text);
    const std::string start = "3 1 0 \n\t1 0 0.000000 0.000000 0.000000 1.000000 \n\tAllOfEditedData3D::";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_NE(text.find("\t\t8 \tof::Vertex \n"), std::string::npos);
    EXPECT_NE(text.find("\t\t\t0 -1   -10.000   -10.000   -10.000 \n"), std::string::npos);
    EXPECT_EQ(testsupport::Fnv1a(text.data(), text.size()), 227433643180172320ull) << testsupport::Fnv1a(text.data(), text.size());
    std::string dump = testsupport::DumpHead(*head) + testsupport::DumpTables(tables);
    head.reset();
    HeadRead back;
    std::string why;
    ASSERT_TRUE(ParseTHE(binary, back, why)) << why;
    EXPECT_EQ(testsupport::DumpHead(*back.head) + testsupport::DumpTables(back.tables), dump);
    EXPECT_EQ(WriteTHE(*back.head, &back.tables, "t"), text);
}

// Every slot pool of the model as numbers: its size and free slots in the
// order they will be handed out (which slots later elements get).
template <class T>
void dumpPool(std::ostringstream& o, const char* name) {
    const auto& pool = fnd::commonchain<T>::commonbas();
    o << name << " " << pool.size() << ":";
    for (int k : pool.empties()) o << " " << k;
    o << "\n";
}
template <class X>
void dumpListPool(std::ostringstream& o, const char* name) {
    const auto& pool = fnd::commonlist<Index<X>>::commonbas();
    o << name << " list " << pool.size() << ":";
    for (int k : pool.empties()) o << " " << k;
    o << "\n";
}

std::string dumpPools() {
    std::ostringstream o;
    dumpPool<vertex>(o, "vertex");
    dumpPool<triangle>(o, "triangle");
    dumpPool<Index<triangle>>(o, "triangle index");
    dumpPool<extrapoint>(o, "extrapoint");
    dumpPool<featurepoint3>(o, "point");
    dumpPool<featureline3>(o, "line");
    dumpPool<linepoint3>(o, "line point");
    dumpPool<featurecolor>(o, "colour");
    dumpPool<area>(o, "area");
    dumpPool<Index<area>>(o, "area index");
    dumpPool<region>(o, "region");
    dumpPool<Index<region>>(o, "region index");
    dumpPool<Index<featurepoint3>>(o, "point index");
    dumpPool<Index<featureline3>>(o, "line index");
    dumpListPool<triangle>(o, "triangle");
    dumpListPool<extrapoint>(o, "extrapoint");
    dumpListPool<linepoint3>(o, "line point");
    return o.str();
}

// A template read from its text as any head file is (no tapes); null when
// the stream fails.
std::unique_ptr<head3> headFromText(std::span<const unsigned char> bytes, svc::FaceTables& tables) {
    CurrentModelScope scope;
    auto h = std::make_unique<head3>();
    fnd::fileTB f;
    f.open(bytes.data(), bytes.size());
    h->tablesTarget = &tables;
    h->read(f, true);
    h->tablesTarget = nullptr;
    if (!f.good()) return nullptr;
    h->BuildMirror();
    return h;
}

// A head and everything its reading left: the file it writes, the chain
// orders and links the file does not show, and every pool.
std::string dumpRead(const head3& h, const svc::FaceTables& tables) {
    std::ostringstream o;
    o << WriteTHE(h, &tables, "t") << testsupport::DumpHead(h);
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        o << "fan " << v << ":";
        const auto& fan = h.vertices[v].triangles;
        for (int k = fan.first(); k != -1; k = fan.nextOf(k)) o << " " << int(fan[k]) << "@" << k;
        o << "\n";
    }
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
        o << "area " << t << " " << int(h.triangles[t].areaOf) << " " << h.triangles[t].areaNode << "\n";
    // The numbers to the last bit: the positions (repaired ones among
    // them) and the weights.
    o << std::hexfloat;
    auto put = [&o](const vector3<double>& p) { o << " " << p.x << " " << p.y << " " << p.z; };
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        o << "at " << v;
        put(h.vertices[v].position);
        o << "\n";
    }
    for (int a = h.areas.first(); a != -1; a = h.areas.nextOf(a)) {
        o << "area weight " << a << " " << h.areas[a].weight;
        put(h.areas[a].weightPoint);
        o << "\n";
    }
    for (int r = h.regions.first(); r != -1; r = h.regions.nextOf(r)) {
        o << "region weight " << r << " " << h.regions[r].weight;
        put(h.regions[r].weightPoint);
        o << "\n";
    }
    o << "head weight " << h.weight;
    put(h.weightPoint);
    o << "\n";
    return o.str() + dumpPools();
}

// A built-in template is read from the bytes once; later reads take the
// tokens and the decoded records of its large lists kept then, and the
// assembling of the head (fans, repaired positions, area weights). Each read
// gives the head a reading of the text gives, slot for slot and in the same
// order, and leaves the pools as that reading does: read beside a head that
// holds slots, and after that head made way. The records are kept under one
// start and used under the others (another template read before, nothing
// held), and a head read twice in a row.
TEST_F(HeadFilesTest, ABuiltInTemplateReadAgainIsTheHeadItsTextGives) {
    // What the pools hold before the read: a template read first, with a
    // few of its elements gone so that the free slots are not in order.
    struct Start {
        const char* name;
        int present;  // 0: none
        bool gaps;
    };
    const Start starts[] = {{"the cube with gaps", 121, true},
                            {"template 101", 101, false},
                            {"template 122 with gaps", 122, true},
                            {"nothing", 0, false}};
    for (unsigned id : {122u, 101u, 121u}) {
        SCOPED_TRACE(id);
        const std::span<const unsigned char> bytes = brv::ResourceBytes("TEMPLATE", id);
        ASSERT_TRUE(bytes.data());
        files::ForgetTemplateTokens();
        bool firstRead = true;
        auto read = [&](const Start& start, bool fromText, std::string& beside, std::string& after) {
            resetModelState();
            svc::FaceTables presentTables, tables;
            std::unique_ptr<head3> present;
            if (start.present) {
                present = templateHead(start.present, presentTables);
                ASSERT_TRUE(present);
                if (unsigned(start.present) == id) firstRead = false;
                present->set_actual();
                if (start.gaps) {
                    present->vertices.remove_index(present->vertices.first());
                    present->triangles.remove_index(present->triangles.last());
                }
            }
            std::unique_ptr<head3> h;
            if (fromText) {
                h = headFromText(bytes, tables);
                ASSERT_TRUE(h);
            } else {
                const long replays = buildTally().assemblyReplays;
                h = ReadTemplateBytes(bytes, tables);
                ASSERT_TRUE(h);
                // The first read of the bytes assembles the head, every
                // later one takes the assembling from the tape.
                EXPECT_EQ(buildTally().assemblyReplays - replays, firstRead ? 0 : 1);
                firstRead = false;
            }
            beside = dumpRead(*h, tables);
            present.reset();
            h->settle();
            h->set_actual();
            after = dumpRead(*h, tables);
        };
        for (const Start& start : starts) {
            SCOPED_TRACE(start.name);
            std::string textBeside, textAfter;
            read(start, true, textBeside, textAfter);
            for (int time = 0; time < (&start == &starts[0] ? 2 : 1); ++time) {
                SCOPED_TRACE(time);
                std::string beside, after;
                read(start, false, beside, after);
                EXPECT_TRUE(beside == textBeside);
                EXPECT_TRUE(after == textAfter);
            }
        }
    }
}

// Free slots of the large pools that do not hold the empty element a freed
// slot is given (a later element would start from what they hold).
std::string dirtyFreeSlots() {
    std::ostringstream o;
    const auto& vs = fnd::commonchain<vertex>::commonbas();
    for (int k : vs.empties()) {
        const vertex& v = vs.tag(k).value;
        if (v.triangles.count() || v.linepoints.count() || v.mirror != -1 || v.featurepoint != -1 ||
            v.position.x != 0 || v.position.y != 0 || v.position.z != 0 || v.side != '?')
            o << " v" << k;
    }
    const auto& ts = fnd::commonchain<triangle>::commonbas();
    for (int k : ts.empties()) {
        const triangle& t = ts.tag(k).value;
        if (t.extrapoints.count() || t.a != -1 || t.b != -1 || t.c != -1 || t.mirror != -1 || t.areaOf != -1 ||
            t.areaNode != -1 || t.group != 0 || t.texture[1].x != 0 || t.txtRow[2] != -1)
            o << " t" << k;
    }
    return o.str();
}

// What the user does to the head between two loads: feature points placed
// and moved, an edit point made, triangles and a vertex gone.
void changeTheHead(head3& h, int turn) {
    h.set_actual();
    int placed = 0;
    for (int p = h.featurepoints.first(); p != -1 && placed < 3 + turn; p = h.featurepoints.nextOf(p)) {
        featurepoint3& fp = h.featurepoints[p];
        if (fp.vtx == -1) continue;
        h.vertices[fp.vtx].position += vector3<double>(0.25 * (placed + 1), 0, -0.5);
        fp.used = 1;
        ++placed;
    }
    h.addFeaturepoint("", true);
    Index<vertex> v = h.vertices.first();
    for (int k = 0; k < 7 * (turn + 1) && v != -1; ++k) v = h.vertices.nextOf(v);
    if (v != -1 && h.vertices[v].featurepoint == -1) {
        generalpoint3 g;
        g.vtx = v;
        g._makeExtra();
    }
    for (int k = 0; k < 2 + turn && h.triangles.count() > 4; ++k) {
        const Index<triangle> t = k % 2 ? h.triangles.first() : h.triangles.last();
        for (int c = 0; c < 3; ++c) h.triangles[t].corner(c).data().triangles.remove_data(t);
        if (h.triangles[t].areaOf != -1) h.areas[h.triangles[t].areaOf].triangles.remove_index(h.triangles[t].areaNode);
        h.triangles.remove_index(t);
    }
    h.Changed();
}

// The camera step reloads the template over the head the point page
// changed, again and again; other templates come in between. After each
// load the head, the file it writes, its chain orders and fans, every pool
// with its free slots in order, and the free slots' contents are as the
// loading gave them before it was made cheaper (the fingerprints were taken
// from that code), and as a head read from the text alone gives.
TEST_F(HeadFilesTest, TemplateReloadsOverAChangedHeadLeaveHeadAndPoolsAsBefore) {
    struct Step {
        int id;
        int change;  // -1: the loaded head stays as it is
        uint64_t fingerprint;
    };
    // (The feature points' mirrors as the tables and the file give them,
    // every link mutual: both reads agree.)
    const Step steps[] = {{101, 0, 11955988679235209671ull}, {101, 1, 667422729239839410ull},
                          {101, -1, 6572294576758307022ull}, {101, 2, 2581484738948628601ull},
                          {122, 0, 16705174893415697685ull}, {101, 1, 2351681145883270277ull},
                          {121, -1, 5115356941027687760ull}, {101, 0, 16526067868482492039ull},
                          {122, -1, 6408637220748617266ull}, {122, 3, 3514420771829788709ull}};
    for (bool fromText : {false, true}) {
        SCOPED_TRACE(fromText ? "read from the text" : "built-in read");
        resetModelState();
        files::ForgetTemplateTokens();
        CKernel3D kernel(nullptr);
        int n = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(n++);
            svc::FaceTables tables;
            std::unique_ptr<head3> next;
            if (fromText)
                next = headFromText(brv::ResourceBytes("TEMPLATE", unsigned(s.id)), tables);
            else
                next = templateHead(s.id, tables);
            ASSERT_TRUE(next);
            InstallHead(kernel, std::move(next));
            head3& h = *kernel.head;
            const std::string dirty = dirtyFreeSlots();
            EXPECT_EQ(dirty, "");
            const std::string dump = dumpRead(h, tables) + "dirty:" + dirty;
            const uint64_t fingerprint = testsupport::Fnv1a(dump.data(), dump.size());
            EXPECT_EQ(fingerprint, s.fingerprint) << fingerprint << "ull";
            if (s.change >= 0) changeTheHead(h, s.change);
        }
    }
}

// Where a pool's slots lie (null while it has none).
template <class Pool>
const void* storage(const Pool& pool) {
    return pool.size() ? static_cast<const void*>(&pool.tag(0)) : nullptr;
}
template <class T>
const void* storage() {
    return storage(fnd::commonchain<T>::commonbas());
}

// The camera step's loads: the template into an empty kernel, again over
// itself (the pools grow beside it), then over the head the point page
// changed, twice. Each built-in load leaves head and pools as the same
// sequence of reads of the text does; once the pools have grown, a load over
// the changed head has free slots enough and reads into the pools' storage
// where it is.
TEST_F(HeadFilesTest, CameraStepLoadsReadIntoThePoolsTheyHave) {
    struct Load {
        int change;      // -1: the loaded head stays as it is
        bool staysPut;   // the vertex, triangle and index pools keep their storage
    };
    const Load loads[] = {{-1, false}, {0, false}, {1, true}, {2, true}};
    for (int id : {101, 122}) {
        SCOPED_TRACE(id);
        std::vector<std::string> fromText;
        for (bool text : {true, false}) {
            SCOPED_TRACE(text ? "read from the text" : "built-in read");
            resetModelState();
            files::ForgetTemplateTokens();
            CKernel3D kernel(nullptr);
            for (std::size_t n = 0; n < std::size(loads); ++n) {
                SCOPED_TRACE(n);
                svc::FaceTables tables;
                const void* vertexSlots = storage<vertex>();
                const void* triangleSlots = storage<triangle>();
                const void* areaListSlots = storage<Index<triangle>>();
                const void* fanSlots = storage(fnd::commonlist<Index<triangle>>::commonbas());
                std::unique_ptr<head3> next =
                    text ? headFromText(brv::ResourceBytes("TEMPLATE", unsigned(id)), tables) : templateHead(id, tables);
                ASSERT_TRUE(next);
                if (!text && loads[n].staysPut) {
                    EXPECT_TRUE(vertexSlots && storage<vertex>() == vertexSlots);
                    EXPECT_TRUE(triangleSlots && storage<triangle>() == triangleSlots);
                    EXPECT_TRUE(areaListSlots && storage<Index<triangle>>() == areaListSlots);
                }
                InstallHead(kernel, std::move(next));
                if (!text && loads[n].staysPut) {
                    // The fans grew while the head was assembled.
                    EXPECT_TRUE(fanSlots && storage(fnd::commonlist<Index<triangle>>::commonbas()) == fanSlots);
                }
                const std::string dump = dumpRead(*kernel.head, tables);
                if (text)
                    fromText.push_back(dump);
                else
                    EXPECT_TRUE(dump == fromText[n]);
                if (loads[n].change >= 0) changeTheHead(*kernel.head, loads[n].change);
            }
        }
    }
}

// The picture-editor mode changes the head late in its assembling (groups
// and materials go; vertices of material 2, which the built-in heads do not
// have, go to the origin before the areas are weighed): a read in one mode
// takes from what a read in the other kept only what gives its own head.
TEST_F(HeadFilesTest, TheAssemblingKeptInOneModeIsNotTakenInTheOther) {
    const std::span<const unsigned char> bytes = brv::ResourceBytes("TEMPLATE", 122);
    ASSERT_TRUE(bytes.data());
    auto dump = [&](bool editor, bool fromText) {
        resetModelState();
        services.app.state().pictureEditor = editor ? 1 : 0;
        svc::FaceTables tables;
        std::unique_ptr<head3> h;
        if (fromText) {
            h = headFromText(bytes, tables);
            EXPECT_TRUE(h);
        } else {
            h = ReadTemplateBytes(bytes, tables);
        }
        services.app.state().pictureEditor = 0;
        return h ? dumpRead(*h, tables) : std::string("no head");
    };
    EXPECT_TRUE(dump(true, true) != dump(false, true));
    for (bool keptIn : {true, false}) {
        SCOPED_TRACE(keptIn ? "kept in the picture-editor mode" : "kept in the full flow");
        files::ForgetTemplateTokens();
        EXPECT_TRUE(dump(keptIn, false) == dump(keptIn, true));
        const long replays = buildTally().assemblyReplays;
        EXPECT_TRUE(dump(!keptIn, false) == dump(!keptIn, true));
        EXPECT_TRUE(dump(keptIn, false) == dump(keptIn, true));
        EXPECT_GE(buildTally().assemblyReplays - replays, 1);
    }
}

// A template read again with its age shapes (the man's offsets; the full
// head's ages in the picture-editor mode) is the head a read with nothing
// kept gives, to the last bit of every position and offset, also after the
// head read before was edited.
TEST_F(HeadFilesTest, ATemplateReadAgainTakesItsAgeShapesAsAFreshRead) {
    struct Case {
        int id, editor;
    } cases[] = {{101, 0}, {122, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::span<const unsigned char> bytes = brv::ResourceBytes("TEMPLATE", unsigned(c.id));
        ASSERT_TRUE(bytes.data());
        auto read = [&](bool fromText, bool morphs, bool edit) {
            resetModelState();
            services.app.state().pictureEditor = c.editor;
            services.document.state().templateId = c.id;
            svc::FaceTables tables;
            std::unique_ptr<head3> h;
            {
                std::optional<ReadingMorphs> reading;
                if (morphs) reading.emplace();
                h = fromText ? headFromText(bytes, tables) : ReadTemplateBytes(bytes, tables);
            }
            services.app.state().pictureEditor = 0;
            if (!h) return std::string("no head");
            std::ostringstream o;
            o << dumpRead(*h, tables) << std::hexfloat;
            for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) {
                const vertex& x = h->vertices[v];
                o << "ages " << v << " " << x.age80.x << " " << x.age80.y << " " << x.age80.z << " " << x.age30.x
                  << " " << x.age30.y << " " << x.age30.z << "\n";
            }
            if (edit)
                for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) {
                    vertex& x = h->vertices[v];
                    x.position = x.position * 2.0;
                    x.age80 = x.age30 = vector3<double>(7, 7, 7);
                }
            return o.str();
        };
        resetMorphResources();
        files::ForgetTemplateTokens();
        const std::string fresh = read(true, true, false);
        EXPECT_TRUE(fresh != read(true, false, false)) << "the age shapes change nothing";
        EXPECT_TRUE(read(false, true, true) == fresh);
        EXPECT_TRUE(read(false, true, false) == fresh);
    }
}

TEST_F(HeadFilesTest, PhsOfACubeWithVertexGaps) {
    gappedCube(32, 2);
    std::string bytes, why;
    ASSERT_TRUE(WritePHS(*head, bytes, why)) << why;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t nl = bytes.find('\n', at);
        lines.push_back(bytes.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(lines.size(), 1u + 8 + 12 + 2);
    EXPECT_EQ(lines[0], "2 8 12 32 2");
    // Serials count from 0 in chain order (slots 2..9); scale 1, offset 0.
    EXPECT_EQ(lines[1], "      0   10.000  -10.000  -10.000   0.50000 0.50000");
    EXPECT_EQ(lines[8], "      7   -10.000  10.000  -10.000   0.00000 0.25000");
    EXPECT_EQ(lines[9], "      0       0       1       2");
    for (int i = 9; i < 21; ++i) {
        int s, a, b, c;
        ASSERT_EQ(std::sscanf(lines[std::size_t(i)].c_str(), "%d %d %d %d", &s, &a, &b, &c), 4);
        EXPECT_EQ(s, i - 9);
        for (int v : {a, b, c}) EXPECT_TRUE(v >= 0 && v < 8);
    }
    EXPECT_EQ(lines[21].substr(0, 24), "   0    0  0050A0 0353A3");
    EXPECT_EQ(lines[22].substr(0, 17), "   1    0  60B000");
    EXPECT_EQ(lines[22].size(), 10u + 32 * 7);
    EXPECT_EQ(testsupport::Fnv1a(bytes.data(), bytes.size()), 14167151102788312106ull) << testsupport::Fnv1a(bytes.data(), bytes.size());

    // Read back: positions, each vertex's coordinate at its corners, texture.
    std::vector<unsigned char> rgb = head->texture->rgb;
    head.reset();
    HeadRead back;
    ASSERT_TRUE(ParsePHS(bytes, back, why)) << why;
    EXPECT_EQ(back.head->vertices.count(), 8);
    EXPECT_EQ(back.head->triangles.count(), 12);
    EXPECT_EQ(back.head->texture->rgb, rgb);
    std::string again;
    ASSERT_TRUE(WritePHS(*back.head, again, why));
    EXPECT_EQ(again, bytes);
}

TEST_F(HeadFilesTest, PhsTextureLines) {
    for (int w : {512, 40}) {
        gappedCube(w, 3);
        std::string bytes, why;
        ASSERT_TRUE(WritePHS(*head, bytes, why)) << why;
        std::size_t texture = 0;
        for (int i = 0; i < 21; ++i) texture = bytes.find('\n', texture) + 1;
        std::string rows = bytes.substr(texture);
        int lines = 0;
        for (std::size_t at = 0; at < rows.size(); at = rows.find('\n', at) + 1, ++lines) {
            int r, c;
            ASSERT_EQ(std::sscanf(rows.c_str() + at, "%d %d", &r, &c), 2);
            int perRow = (w + 31) / 32;
            EXPECT_EQ(r, lines / perRow);
            EXPECT_EQ(c, lines % perRow * 32);
        }
        EXPECT_EQ(lines, 3 * ((w + 31) / 32));
        if (w == 40) { EXPECT_EQ(rows.substr(0, rows.find('\n')).size(), 10u + 32 * 7); }
        head.reset();
        HeadRead back;
        ASSERT_TRUE(ParsePHS(bytes, back, why)) << why;
        EXPECT_EQ(back.head->texture->width, w);
    }
}

TEST_F(HeadFilesTest, PhsScaleAndOffset) {
    gappedCube(32, 1);
    head->scale = 2;
    head->offset = vector3<double>(10, 0, 0);
    std::string bytes, why;
    ASSERT_TRUE(WritePHS(*head, bytes, why));
    EXPECT_NE(bytes.find("\n      0   10.000  -5.000  -5.000 "), std::string::npos);
    for (double bad : {0.0, std::nan(""), double(INFINITY)}) {
        head->scale = bad;
        EXPECT_FALSE(WritePHS(*head, bytes, why));
        EXPECT_FALSE(SavePHSFile2("/tmp/never_written.phs", *head, why));
    }
}

TEST_F(HeadFilesTest, PhsVersionOne) {
    const std::string v1 = "1 3 1\n0 0 0 0\n1 10 0 0\n2 0 10 0\n0 0 1 2\n";
    HeadRead back;
    std::string why;
    ASSERT_TRUE(ParsePHS(v1, back, why)) << why;
    EXPECT_EQ(back.head->triangles.count(), 1);
    EXPECT_NE(back.head->regions.get("whole_head"), -1);
}

TEST_F(HeadFilesTest, BadHeadFilesAreRefused) {
    const auto [the, phs, v1] = sampleFiles();
    ASSERT_FALSE(HasFailure());
    std::string why;
    using Case = Refused;
    // The line a text appears on in the head file's text.
    auto lineOf = [](const std::string& bytes, const std::string& text) {
        return std::to_string(1 + std::count(bytes.begin(), bytes.begin() + bytes.find(text), '\n'));
    };
    const std::string notANumber = "-10.000   x   -10.000";
    const std::string badThe = replaced(the, "-10.000   -10.000   -10.000", notANumber);
    std::vector<Case> cases = {
        {"the: not a number, said where", badThe, false,
         "line " + lineOf(badThe, notANumber) + ": the head does not read there"},
        {"the: cut in the vertices", the.substr(0, the.find("-10.000   -10.000   -10.000") + 4), false,
         "line " + lineOf(the, "-10.000   -10.000   -10.000") + ": the head does not read there"},
        {"the: version 1", replaced(the, "3 1 0", "1 1 0"), false},
        {"the: mode bits", replaced(the, "3 1 0", "3 5 0"), false},
        {"the: vertex count past the records", replaced(the, "\t\t8 \tof::Vertex \n\t\t\t0", "\t\t9 \tof::Vertex \n\t\t\t0"), false},
        {"the: negative count", replaced(the, "\t\t8 \tof::Vertex \n\t\t\t0", "\t\t-8 \tof::Vertex \n\t\t\t0"), false},
        {"the: slot twice", replaced(the, "\t\t\t1 -1    10.000", "\t\t\t0 -1    10.000"), false},
        {"the: dangling corner", replaced(the, "0 2 3 \t0 0", "0 2 33 \t0 0"), false},
        {"the: dangling texture row", replaced(the, "\t0 1 2 \n", "\t0 1 9 \n"), false},
        {"the: not a number", replaced(the, "-10.000   -10.000   -10.000", "-10.000   x   -10.000"), false},
        {"the: garbage after", the + "junk\n", false},
        {"the: huge slot", replaced(the, "\t\t\t1 -1    10.000", "\t\t\t999999999 -1    10.000"), false},
        {"phs: version 3", "3" + phs.substr(1), true},
        {"phs: counts past the end", replaced(phs, "2 8 12", "2 800000 12"), true},
        {"phs: negative count", replaced(phs, "2 8 12", "2 -8 12"), true},
        {"phs: texture too large", replaced(phs, "32 2\n", "100000 2\n"), true},
        {"phs: serial out of order", replaced(phs, "      1 ", "      5 "), true},
        {"phs: corner past the vertices", replaced(phs, "      0       0       1       2", "      0       0       1       8"), true},
        {"phs: bad colour", replaced(phs, "0050A0", "0050G0"), true},
        {"phs: short colour", replaced(phs, "0050A0", "0050A"), true},
        {"phs: wrong row", replaced(phs, "\n   1    0 ", "\n   2    0 "), true},
        {"phs: a pixel missing", phs.substr(0, phs.size() - 8) + "\n", true},
        {"phs: more after", phs + "1\n", true},
        {"phs: not a number", replaced(phs, "-10.000", "-1x.000"), true},
        {"phs1: slot twice", replaced(v1, "1 10 0 0", "0 10 0 0"), true},
        {"phs1: corner no vertex", replaced(v1, "0 0 1 2", "0 0 1 7"), true},
        {"phs1: huge slot", replaced(v1, "2 0 10 0", "900000 0 10 0"), true},
        {"phs1: records short", v1.substr(0, v1.size() - 4), true},
    };
    expectRefusedBesideTheOpenHead(cases);
    for (const Case& c : cases) {
        HeadRead r;
        EXPECT_FALSE(c.phs ? ParsePHS(c.bytes, r, why) : ParseTHE(c.bytes, r, why)) << c.name;
    }
    for (const auto& [good, isPhs] : {std::pair{the, false}, std::pair{phs, true}, std::pair{v1, true}})
        for (std::size_t n : filestest::cutPoints(good.size())) {
            // A cut of nothing but the final layout leaves the whole file.
            if (good.find_first_not_of(" \t\r\n", n) == std::string::npos) continue;
            HeadRead r;
            std::string_view cut = std::string_view(good).substr(0, n);
            EXPECT_FALSE(isPhs ? ParsePHS(cut, r, why) : ParseTHE(cut, r, why)) << n << " of " << good.size();
        }
}

// Numbers no head holds (not a number, infinite, huge) in the vertex
// positions and texture coordinates of .the and .phs files: each refused,
// the open head as it was; the largest numbers taken still read.
TEST_F(HeadFilesTest, NumbersNoHeadHoldsAreRefused) {
    svc::TxtCoordinateRow row;
    row.u = 0.25, row.v = 0.75;
    const auto [the, phs, v1] = sampleFiles(&row);
    ASSERT_FALSE(HasFailure());
    std::string why;
    // The first vertex line of the .phs: "      0   -10.000  -10.000  -10.000   u v".
    const std::size_t phsVertex = phs.find('\n') + 1;
    auto phsWord = [&](int k, const std::string& word) {
        std::string s = phs;
        std::size_t at = phsVertex;
        for (int i = 0; i <= k; ++i) {
            at = s.find_first_not_of(' ', s.find(' ', at));
        }
        std::size_t end = s.find_first_of(" \n", at);
        return s.replace(at, end - at, word);
    };
    const std::string uvRow = "0.250000 0.750000 ";
    using Case = Refused;
    const std::string thePos = "-10.000   -10.000   -10.000";
    const std::string position = std::string(": ") + kCoordinateRange;
    const std::string uv = std::string(": ") + kTextureCoordinateRange;
    const std::vector<Case> cases = {
        {"the: position nan", replaced(the, thePos, "-10.000   nan   -10.000"), false, ""},
        {"the: position -inf", replaced(the, thePos, "-10.000   -10.000   -inf"), false, ""},
        {"the: position 1e300", replaced(the, thePos, "1e300   -10.000   -10.000"), false, ""},
        {"the: position -1e7", replaced(the, thePos, "-10000000.000   -10.000   -10.000"), false, ""},
        {"the: texture coordinate nan", replaced(the, uvRow, "nan 0.750000 "), false, ""},
        {"the: texture coordinate inf", replaced(the, uvRow, "0.250000 inf "), false, ""},
        {"the: texture coordinate 1e300", replaced(the, uvRow, "1e300 0.750000 "), false, ""},
        {"the: texture coordinate -2000", replaced(the, uvRow, "0.250000 -2000.000 "), false, ""},
        {"phs: position nan", phsWord(1, "nan"), true, ""},
        {"phs: position inf", phsWord(2, "inf"), true, ""},
        {"phs: position 1e300", phsWord(3, "1e300"), true, "line 2: vertex 0" + position},
        {"phs: texture coordinate nan", phsWord(4, "nan"), true, ""},
        {"phs: texture coordinate 1e300", phsWord(4, "1e300"), true, "line 2: vertex 0" + uv},
        {"phs: texture coordinate -5000", phsWord(5, "-5000"), true, "line 2: vertex 0" + uv},
        {"phs1: position nan", replaced(v1, "1 10 0 0", "1 nan 0 0"), true, ""},
        {"phs1: position 1e300", replaced(v1, "1 10 0 0", "1 1e300 0 0"), true, ""},
        {"phs1: position -1e7", replaced(v1, "2 0 10 0", "2 0 -1e7 0"), true, ""},
    };
    expectRefusedBesideTheOpenHead(cases);
    for (const auto& [bytes, isPhs] :
         {std::pair{replaced(the, thePos, "-1000000.000   -10.000   -10.000"), false},
          std::pair{replaced(the, uvRow, "1000.000 -1000.000 "), false}, std::pair{phsWord(3, "1e6"), true},
          std::pair{phsWord(4, "-1000"), true}, std::pair{replaced(v1, "1 10 0 0", "1 -1e6 0 0"), true}}) {
        HeadRead r;
        EXPECT_TRUE(isPhs ? ParsePHS(bytes, r, why) : ParseTHE(bytes, r, why)) << why << "\n" << bytes.substr(0, 200);
    }
}

}  // namespace

namespace {

// Where random lines through the head's box first meet it by its octree:
// triangle, barycentric weights and point, line by line.
std::vector<std::tuple<int, vector3<double>, vector3<double>>> octreeAnswers(head3& h, unsigned seed) {
    h.set_actual();
    h.SetMinMax(false);
    fnd::RandomSource r(seed);
    auto u = [&r](double lo, double hi) { return lo + (hi - lo) * (r.next() / double(fnd::kRandomMax)); };
    std::vector<std::tuple<int, vector3<double>, vector3<double>>> out;
    for (int k = 0; k < 400; ++k) {
        const vector3<double> P(u(h.boxMin.x, h.boxMax.x), u(h.boxMin.y, h.boxMax.y), u(h.boxMin.z, h.boxMax.z));
        const vector3<double> d(u(-1, 1), u(-1, 1), u(-1, 1));
        vector3<double> bary, hit;
        const int t = h.octree().getfirst(P, d, &bary, &hit);
        out.emplace_back(t, bary, hit);
    }
    return out;
}

}  // namespace

// A head read again from the same template takes over the octree and the
// vertex normals the head it replaces had made, or one before it (another
// template read in between): no fill, no normals, and the tree answers
// every line as a fill of the new head does. A head that differs makes its
// own.
TEST_F(HeadFilesTest, AHeadReadAgainKeepsTheOctreeAndNormalsItWouldMake) {
    CKernel3D kernel(nullptr);
    svc::FaceTables tables;
    ASSERT_TRUE(installFilled(kernel, 122, tables));
    kernel.head->vertexNormals();
    struct Case {
        const char* name;
        int id;
        bool moved;
        long builds;  // fills, and normal sets
    } cases[] = {{"the same", 122, false, 0},         {"again", 122, false, 0},
                 {"one vertex moved", 122, true, 1},  {"the cube", 121, false, 1},
                 {"the head after others", 122, false, 0}, {"the cube again", 121, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<head3> next = templateHead(c.id, tables);
        if (c.moved) next->vertices[next->vertices.first()].position += vector3<double>(0.5, 0, 0);
        InstallHead(kernel, std::move(next));
        head3& h = *kernel.head;
        resetBuildTally();
        ASSERT_EQ(h.SetMinMaxOctree(false), 1);
        const std::vector<vector3<double>> normals = h.vertexNormals();
        EXPECT_EQ(buildTally().octreeFills, c.builds);
        EXPECT_EQ(buildTally().normalSets, c.builds);
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
            ASSERT_EQ(normals[size_t(v)], normalvector(v)) << v;
        const auto kept = octreeAnswers(h, 7);
        h.octree().fill();
        EXPECT_EQ(octreeAnswers(h, 7), kept);
    }
}

// A head read again whose tree was asked for before any fill (left empty)
// takes the kept tree at its first query: the query walks the tree the
// head then holds, and finds what a fill of its own finds.
TEST_F(HeadFilesTest, AQueryOnAnEmptyTreeOfAHeadReadAgainWalksTheKeptTree) {
    CKernel3D kernel(nullptr);
    svc::FaceTables tables;
    ASSERT_TRUE(installFilled(kernel, 122, tables));
    InstallHead(kernel, templateHead(122, tables));
    head3& h = *kernel.head;
    h.set_actual();
    h.SetMinMax(false);
    ASSERT_FALSE(h.octree().filled());
    const vector3<double> from(0, 0, 3 * (h.boxMax.z - h.boxMin.z)), along(0, 0, -1);
    Index<triangle> first = -1;
    vector3<double> bary;
    resetBuildTally();
    ASSERT_TRUE(h.ProjectOnHeadTowardDirection(from, along, &first, &bary));
    EXPECT_EQ(buildTally().octreeFills, 0);
    h.octree().fill();
    Index<triangle> again = -1;
    vector3<double> baryAgain;
    ASSERT_TRUE(h.ProjectOnHeadTowardDirection(from, along, &again, &baryAgain));
    EXPECT_EQ(again, first);
    EXPECT_EQ(baryAgain, bary);
}
