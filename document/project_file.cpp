/*
 * Reads and writes project files and reads template heads and whole files from disk. A project is
 * a version and stage header, a preview BMP and a template number, then, in binary, the marks, the
 * frame and views, the photo bytes, the notes, the photo values and flags, and reserved bytes
 * carrying morph values. An own head follows for template 100, and a modelled head's vertices,
 * triangle points and texture at stage 2500. Reader wraps the memory stream, keeps the first
 * failure reason and checks counts against the bytes left. parseCurrent and WriteProject walk the
 * same order and must change together; parseOld reads the older layout and discards what no reader
 * keeps.
 */
#include "document/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "document/c_format.h"
#include "document/model_scope.h"
#include "document/record_limit.h"
#include "model/model_io.h"
#include "document/safe_save.h"
#include "fitting/kernel2d.h"
#include "framework/datetime.h"
#include "foundation/paths.h"
#include "framework/resources.h"
#include "picture/textexception.h"

namespace files {

namespace {

// Written after the type code in the header and read back without being checked.
constexpr const char* kSeparator = "==========";

// Both reading and writing accept only these four stages.
bool validStage(int stage) {
    return stage == svc::kStageEmpty || stage == svc::kStagePhoto || stage == svc::kStagePerspective ||
           stage == svc::kStageModelled;
}

// The reading side: a memory stream, the first reason given, and checks of
// counts against what is left.
class Reader {
public:
    // reason is held by reference; refuse writes the first failure into it.
    Reader(std::string_view bytes, std::string& reason) : reason_(reason) {
        f.open(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    // Only the first reason is kept, since later failures are usually consequences of it. Failing
    // the stream makes every further read fail, and the false result lets callers write return
    // r.refuse(...).
    bool refuse(const std::string& why) {
        if (reason_.empty()) reason_ = why;
        f.fail();
        return false;
    }
    // Whether the stream is still good; else the reason is the section's.
    bool ok(const char* section) {
        if (f.good()) return true;
        return refuse(cformat("%s: the file ends or does not read there", section));
    }
    // Whether count values of the given least sizes can still follow.
    bool fits(const char* section, int64_t count, int binaryBytes, const char* what) {
        // In text mode each value takes at least two bytes, a digit and a separator; in binary
        // mode it takes binaryBytes. With 1000 values of 4 bytes, 4000 must remain.
        int64_t least = count * (f.text() ? 2 : binaryBytes);
        // A negative count is refused along with one that cannot fit.
        if (count >= 0 && least <= int64_t(std::min<std::size_t>(f.remaining(), INT64_MAX))) return true;
        return refuse(cformat("%s: %lld %s expected, %zu bytes left", section, (long long)count, what, f.remaining()));
    }
    // Nothing but layout may follow a text section, nothing at all a binary one.
    bool atEnd(const char* after) {
        // left is taken before scanning, so the reason reports every remaining byte, layout
        // included.
        std::size_t left = f.remaining();
        if (f.text()) {
            unsigned char ch;
            std::size_t extra = 0;
            // Text mode reads the rest and counts only bytes that are not blanks, tabs or line
            // breaks.
            while (f.remaining() > 0 && f.readBlock(&ch, 1))
                if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') ++extra;
            if (extra == 0) return true;
        } else if (left == 0) {
            return true;
        }
        return refuse(cformat("%zu bytes after %s", left, after));
    }
    fnd::fileTB f;

private:
    std::string& reason_;
};

// Reads a binary string up to its zero byte, bounded only by the file.
bool readBinaryString(fnd::fileTB& f, std::string& out) {
    // Without a zero byte, it reads to the end of the file and returns false.
    out.clear();
    for (;;) {
        char ch;
        if (!f.readBlock(&ch, 1)) return false;
        if (ch == 0) return true;
        out += ch;
    }
}

void replaceAll(std::string& s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
}

// The text given for a weight that fails saneCoordinate.
constexpr const char* kWeightRange = "a weight is not a number or lies beyond 1000000";

// Whether a mark's position and weight are numbers a photo can hold.
bool markHolds(const generalpoint2& p, double weight, const std::string& name, Reader& r) {
    if (!saneCoordinate(p.position.x) || !saneCoordinate(p.position.y))
        return r.refuse(cformat("%s: %s", name.c_str(), kCoordinateRange));
    // Weights are summed as whole numbers.
    if (!saneCoordinate(weight)) return r.refuse(cformat("%s: %s", name.c_str(), kWeightRange));
    return true;
}

// The marks' lists agree with the counts announced before them, and every
// number is one a photo can hold.
bool marksHold(Reader& r, const head2& m, const char* section) {
    // announced holds the counts the marks section declared, in the order of kLists.
    const int stored[4] = {m.photoPoints.count(), m.overlayPoints.count(), m.photoLines.count(),
                           m.overlayLines.count()};
    static const char* const kLists[4] = {"photo points", "overlay points", "photo lines", "overlay lines"};
    for (int k = 0; k < 4; ++k)
        if (m.announced[k] != stored[k])
            return r.refuse(cformat("%s: %d %s announced, %d stored", section, m.announced[k], kLists[k], stored[k]));
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(m.params[k]))
            return r.refuse(cformat("%s: value %d of the set is not a finite number", section, k));
    // Each point is named by section, list and position, e.g. "section 7 (marks): photo point 3".
    const std::pair<const fnd::chain<featurepoint2>*, const char*> points[2] = {{&m.photoPoints, "photo point"},
                                                                                {&m.overlayPoints, "overlay point"}};
    for (const auto& [list, kind] : points) {
        int n = 0;
        for (int k = list->first(); k != -1; k = list->nextOf(k), ++n)
            if (!markHolds((*list)[k], (*list)[k].weight, cformat("%s: %s %d", section, kind, n), r)) return false;
    }
    const std::pair<const fnd::chain<featureline2>*, const char*> lines[2] = {{&m.photoLines, "photo line"},
                                                                              {&m.overlayLines, "overlay line"}};
    for (const auto& [list, kind] : lines) {
        int n = 0;
        for (int k = list->first(); k != -1; k = list->nextOf(k), ++n) {
            const featureline2& line = (*list)[k];
            int j = 0;
            for (int q = line.first(); q != -1; q = line.nextOf(q), ++j)
                if (!markHolds(line[q], line[q].weight, cformat("%s: %s %d, point %d", section, kind, n, j), r))
                    return false;
        }
    }
    return true;
}

bool readMarks(Reader& r, ProjectRecord& rec, const char* section) {
    // The marks are read into a new head2 even when the stream then fails; the caller's reset
    // removes it.
    rec.marks = std::make_unique<head2>();
    rec.marks->read_version2(r.f);
    return r.ok(section) && marksHold(r, *rec.marks, section);
}

bool readViews(Reader& r, ProjectRecord& rec) {
    // The frame, then four views, with the overlay right after view kViewEdit2D3D, the order
    // WriteProject writes them in.
    rec.frame.read(r.f);
    if (!r.ok("section 8 (frame)")) return false;
    for (int i = 0; i < 4; ++i) {
        // A damaged section fails the stream.
        rec.views[i].read(r.f);
        if (i == kViewEdit2D3D) rec.overlay.read(r.f);
        if (!r.ok(cformat("section 9 (%s)", kViewNames[i]).c_str())) return false;
    }
    return true;
}

bool readPhotoBytes(Reader& r, ProjectRecord& rec, const char* section) {
    // n stays -1 if the read fails, and ok reports that before fits sees a negative count.
    int n = -1;
    r.f >> n;
    if (!r.ok(section)) return false;
    // One byte per photo byte is the least the file must still hold.
    if (!r.fits(section, n, 1, "photo bytes")) return false;
    rec.photo.bytes.resize(std::size_t(n));
    if (r.f.text()) {
        // Text mode reads one char per byte and stops at the first failure; ok then reports it.
        for (int i = 0; i < n && r.f.good(); ++i) {
            char ch = 0;
            r.f >> ch;
            rec.photo.bytes[std::size_t(i)] = static_cast<uint8_t>(ch);
        }
    } else if (n > 0) {
        r.f.readBlock(rec.photo.bytes.data(), std::size_t(n));
    }
    // Set even for zero bytes: the section was present.
    rec.hasPhoto = true;
    return r.ok(section);
}

bool readNotes(Reader& r, ProjectRecord& rec, const char* section) {
    if (r.f.text()) {
        fnd::istring s;
        r.f >> s;
        rec.notes = s.str();
    } else {
        readBinaryString(r.f, rec.notes);
    }
    // The writer turns '_' into '|' and this turns it back, so '_' survives a round trip, and a
    // '|' in the notes reads back as '_'.
    replaceAll(rec.notes, '|', '_');
    return r.ok(section);
}

bool checkTextureSize(Reader& r, int size) {
    if (size >= 1 && size <= kMaxTextureSize) return true;
    return r.refuse(cformat("section 14: texture size %d outside 1..%d", size, kMaxTextureSize));
}

// Template 100 keeps its whole head in the file.
bool readOwnHead(Reader& r, ProjectRecord& rec, const char* section) {
    rec.head = std::make_unique<head3>();
    // Among the valid stages, only a modelled head is read without topology.
    rec.head->noTopology = rec.stage > svc::kStagePerspective;
    // The head's tables go into the record while it reads, and the target is cleared straight
    // after.
    rec.head->tablesTarget = &rec.tables;
    rec.head->read(r.f, rec.stage == svc::kStagePhoto);
    rec.head->tablesTarget = nullptr;
    if (!r.f.good()) return r.refuse(cformat("%s: the head of template 100 does not read", section));
    return true;
}

// Singles in the file's order; the binary layout is little-endian, so on
// such a machine the bytes are the floats and go in with one copy.
void readSingles(fnd::fileTB& f, std::vector<float>& out) {
    // On little-endian machines a binary section is one block copy of the floats; big-endian
    // machines and text mode read value by value.
    if constexpr (std::endian::native == std::endian::little) {
        if (!f.text()) {
            if (!out.empty()) f.readBlock(out.data(), out.size() * sizeof(float));
            return;
        }
    }
    for (float& v : out) f >> v;
}

// The model page's values in the reserved bytes: a mark, then the age and
// weight, what the head carries, and whether the bare texture follows the
// texture. Without the mark (a file of the older writer, all zeros) the
// record keeps its defaults: nothing carried.
constexpr unsigned char kMorphMark[4] = {'A', 'g', 'W', 't'};
// The values follow the four-byte mark: age at byte 4, weight at 5, geometry age at 6, geometry
// weight at 7, texture age at 8 and the bare-texture flag at 9.
enum MorphByte { kAgeByte = sizeof kMorphMark, kWeightByte, kGeometryAgeByte, kGeometryWeightByte, kTextureAgeByte,
                 kBareByte };

bool readMorphValues(Reader& r, const unsigned char* reserved, ProjectRecord& rec, bool& bareFollows) {
    bareFollows = false;
    // Without the mark, the record keeps its defaults and no bare texture is expected.
    if (!std::equal(std::begin(kMorphMark), std::end(kMorphMark), reserved)) return true;
    // Each of the five morph values must lie in 0..kModelMaximum, and the flag must be 0 or 1.
    for (int k = kAgeByte; k < kBareByte; ++k)
        if (reserved[k] > morph::kModelMaximum)
            return r.refuse(cformat("section 16: morph value %d is %d, not 0..%d", k - kAgeByte, reserved[k],
                                    morph::kModelMaximum));
    if (reserved[kBareByte] > 1) return r.refuse(cformat("section 16: bare texture flag %d", reserved[kBareByte]));
    rec.age = reserved[kAgeByte];
    rec.weight = reserved[kWeightByte];
    rec.carried.geometryAge = reserved[kGeometryAgeByte];
    rec.carried.geometryWeight = reserved[kGeometryWeightByte];
    rec.carried.textureAge = reserved[kTextureAgeByte];
    // Only a modelled head's texture has a bare copy beside it.
    bareFollows = reserved[kBareByte] == 1 && rec.stage == svc::kStageModelled;
    return true;
}

// At the values a file without them reads as, the bytes stay all zeros, as
// the older writer left them.
void writeMorphValues(const ProjectRecord& rec, bool bare, unsigned char* reserved) {
    // Default values and no bare texture leave the bytes zero, so files without morph changes keep
    // the older writer's bytes.
    if (rec.age == 0 && rec.weight == morph::kModelMiddle && rec.carried == morph::CarriedMorph() && !bare) return;
    std::copy(std::begin(kMorphMark), std::end(kMorphMark), reserved);
    const int values[kBareByte - kAgeByte] = {rec.age, rec.weight, rec.carried.geometryAge,
                                              rec.carried.geometryWeight, rec.carried.textureAge};
    for (int k = kAgeByte; k < kBareByte; ++k)
        reserved[k] = (unsigned char)std::clamp(values[k - kAgeByte], 0, morph::kModelMaximum);
    reserved[kBareByte] = bare ? 1 : 0;
}

// texBytes bytes of a texture in the stream's mode.
void readTextureBytes(Reader& r, std::vector<unsigned char>& out, int64_t texBytes) {
    const std::size_t n = std::size_t(texBytes);
    // From a binary memory stream the bytes are copied straight out of the source; if takeBlock
    // gives no block, out is left empty.
    if (!r.f.text() && r.f.memorySource()) {
        // Copied once from the file's bytes, not zeroed before.
        const unsigned char* at = r.f.takeBlock(n);
        out.clear();
        if (!at) return;
        out.assign(at, at + n);
        return;
    }
    out.resize(n);
    if (r.f.text()) {
        for (unsigned char& c : out) r.f >> c;
    } else {
        r.f.readBlock(out.data(), out.size());
    }
}

bool readHeadSections(Reader& r, ProjectRecord& rec, int64_t nV, int64_t nT, int templateId, bool bareFollows) {
    const int64_t ts = rec.textureSize;
    // Three bytes per pixel: a 512 texture takes 786432 bytes.
    const int64_t texBytes = ts * ts * 3;
    // The bare texture, when it follows, is as large as the texture.
    const int64_t after = bareFollows ? texBytes : 0;
    HeadSections& s = rec.sections;
    auto name = [&] {
        return cformat("template %d (%lld vertices, %lld triangles)", templateId, (long long)nV, (long long)nT);
    };
    // In binary, the rest of the file must match exactly: 12 bytes per vertex, 48 per triangle,
    // the texture and the bare copy. With 1000 vertices, 2000 triangles and a 512 texture that is
    // 12000 + 96000 + 786432 bytes.
    if (!r.f.text()) {
        const int64_t need18 = nV * 3 * 4, need19 = nT * 12 * 4;
        const int64_t left = int64_t(r.f.remaining());
        if (left < need18)
            return r.refuse(cformat("section 18: %lld vertex bytes expected for %s, %lld left", (long long)need18,
                                   name().c_str(), (long long)left));
        if (left - need18 < need19)
            return r.refuse(cformat("section 19: %lld triangle bytes expected for %s, %lld left", (long long)need19,
                                   name().c_str(), (long long)(left - need18)));
        // Bytes left for section 20 once the vertices, triangles and any bare texture are set
        // aside; too few and too many are both refused.
        const int64_t forTexture = left - need18 - need19 - after;
        if (forTexture < texBytes)
            return r.refuse(cformat("section 20: %lld texture bytes expected, %lld left", (long long)texBytes,
                                   (long long)forTexture));
        if (forTexture > texBytes)
            return r.refuse(cformat("section 20: %lld bytes after the texture of %lld x %lld for %s",
                                   (long long)(forTexture - texBytes), (long long)ts, (long long)ts,
                                   name().c_str()));
    } else {
        // Text: each number takes at least two bytes.
        const int64_t least = (nV * 3 + nT * 12 + texBytes + after) * 2;
        if (least > int64_t(r.f.remaining()))
            return r.refuse(cformat("sections 18-20: %lld values expected for %s and a texture of %lld x %lld, "
                                   "%zu bytes left",
                                   (long long)(nV * 3 + nT * 12 + texBytes), name().c_str(), (long long)ts,
                                   (long long)ts, r.f.remaining()));
    }
    s.positions.resize(std::size_t(nV * 3));
    // Three floats per vertex, in the head's vertex order.
    readSingles(r.f, s.positions);
    if (!r.ok("section 18")) return false;
    for (std::size_t k = 0; k < s.positions.size(); ++k)
        if (!saneCoordinate(s.positions[k]))
            return r.refuse(cformat("section 18: vertex %zu: %s", k / 3, kCoordinateRange));
    s.points2D.resize(std::size_t(nT * 12));
    readSingles(r.f, s.points2D);
    if (!r.ok("section 19")) return false;
    // Each triangle's six points: three texture coordinates, then three
    // further points.
    for (std::size_t k = 0; k < s.points2D.size(); ++k) {
        // Of each triangle's 12 floats, the first 6 are texture coordinates and the last 6 further
        // points, each with its own range.
        const bool texture = k % 12 < 6;
        if (!(texture ? saneTextureCoordinate(s.points2D[k]) : saneCoordinate(s.points2D[k])))
            return r.refuse(cformat("section 19: triangle %zu: %s", k / 12,
                                    texture ? kTextureCoordinateRange : kCoordinateRange));
    }
    readTextureBytes(r, s.texture, texBytes);
    if (!r.ok("section 20")) return false;
    if (bareFollows) {
        auto bare = std::make_shared<std::vector<unsigned char>>();
        readTextureBytes(r, *bare, texBytes);
        if (!r.ok("the bare texture")) return false;
        // The bare texture is kept only once it has read.
        rec.carried.bareTexture = std::move(bare);
    }
    s.present = true;
    // Anything after the texture, or after the bare copy, is refused.
    return r.atEnd(cformat("the texture of %s", name().c_str()).c_str());
}

// The photo as the document rebuilds it: decoded, turned, mirrored and
// cropped (before scaling to the working height).
bool decodePhoto(Reader& r, ProjectRecord& rec, const char* section) {
    // A record without photo bytes has nothing to decode, and that is no failure.
    if (rec.photo.bytes.empty()) return true;
    CKernel2D scratch(nullptr);
    scratch.SetFileBytes(rec.photo.bytes);
    // Slots 0–3 are the crop, 4 the quarter turns, 5 and 6 the mirror flags, and 7–10 the load
    // rectangle.
    const int32_t* v = rec.photo.values;
    scratch.left = v[0], scratch.top = v[1], scratch.right = v[2], scratch.bottom = v[3];
    scratch.quarterTurns = v[4], scratch.mirrorLeftRight = v[5], scratch.mirrorTopBottom = v[6];
    scratch.loadLeft = v[7], scratch.loadTop = v[8], scratch.loadRight = v[9], scratch.loadBottom = v[10];
    try {
        // Bytes that are no picture rebuild nothing (width 0).
        if (scratch.LoadOrigBmp(&rec.photoPicture, 2, 0, 0) <= 0)
            return r.refuse(cformat("%s: the photo bytes do not decode", section));
    } catch (const CTextException& e) {
        return r.refuse(cformat("%s: the photo bytes do not decode (%s)", section, e.GetErrorText()));
    } catch (...) {
        return r.refuse(cformat("%s: the photo bytes do not decode", section));
    }
    // The PNG decoder reports a file it cannot read by a 1 x 1 picture.
    const auto& b = rec.photo.bytes;
    // In a PNG, bytes 16–23 hold the header's width and height as big-endian 32-bit numbers. A 1 x
    // 1 result counts as a picture only when the file itself declares 1 x 1.
    bool png = b.size() >= 24 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
    bool pngOfOnePixel = png && b[19] == 1 && b[23] == 1 && b[16] == 0 && b[17] == 0 && b[18] == 0 && b[20] == 0 &&
                         b[21] == 0 && b[22] == 0;
    int w = rec.photoPicture.GetWidth(), h = rec.photoPicture.GetHeight();
    if (w < 1 || h < 1 || (png && w == 1 && h == 1 && !pngOfOnePixel))
        return r.refuse(cformat("%s: the photo bytes do not decode", section));
    rec.photoDecoded = true;
    // The crop is taken from scratch after loading, not copied from the stored values.
    const int32_t crop[4] = {scratch.left, scratch.top, scratch.right, scratch.bottom};
    std::copy(crop, crop + 4, rec.photoCrop);
    return true;
}

bool readHeader(Reader& r, ProjectRecord& rec, double& version) {
    r.f >> rec.version;
    if (!r.f.good() || !std::isfinite(rec.version)) return r.refuse("header: no version number");
    // The 0.005 margin makes a version stored as 3.405 (read 3.4049999) compare as 3.3999999,
    // above 3.4 − 1e-4, so it takes the current layout.
    version = rec.version - 0.005;
    r.f >> rec.stage;
    fnd::istring type, separator;
    r.f >> type >> separator;
    if (!r.ok("header")) return false;
    // The stage is checked only after ok, so a failed read reports the stream rather than a stage.
    if (!validStage(rec.stage)) return r.refuse(cformat("header: stage %d is none of 0, 1000, 2000, 2500", rec.stage));
    rec.typeCode = type.str();
    return true;
}

bool parseOld(Reader& r, const ProjectParseOptions& options, ProjectRecord& rec);

bool parseCurrent(Reader& r, const ProjectParseOptions& options, ProjectRecord& rec) {
    const bool keep = options.keep;
    // A kept state is recognised by 'U' at index 6 of the type code, where WriteProject puts it
    // for keep.
    if (keep && (rec.typeCode.size() < 7 || rec.typeCode[6] != 'U'))
        return r.refuse("header: not a file of a kept state (no \"U\" in the type code)");
    // Index 3 holds the photo digit; '-' or a non-kept file gives 0.
    rec.photoNumber = keep && rec.typeCode.size() > 3 && rec.typeCode[3] != '-' ? rec.typeCode[3] - '0' : 0;

    // The preview is binary, the template number text, and everything after it binary.
    r.f.setMode("b");
    if (!LoadBMP(r.f, rec.preview)) return r.refuse("section 5: the preview does not read");
    r.f.setMode("t");
    r.f >> rec.templateId;
    if (!r.ok("section 6")) return false;
    // A kept state brings no head for a built-in template; a modelled one relies on
    // options.presentVertices and presentTriangles further on.
    if (!keep && rec.templateId != 100) {
        std::string why;
        rec.head = options.loadTemplate ? options.loadTemplate(rec.templateId, rec.tables, why) : nullptr;
        if (!rec.head) return r.refuse(cformat("section 6: template %d: %s", rec.templateId, why.c_str()));
    }
    r.f.setMode("b");
    if (!readMarks(r, rec, "section 7 (marks)")) return false;
    if (!readViews(r, rec)) return false;
    // The photo bytes are absent only in a kept state below stage 2500, matching the writer.
    if (!keep || rec.stage == svc::kStageModelled) {
        if (!readPhotoBytes(r, rec, "section 10")) return false;
    }
    if (!readNotes(r, rec, "section 11")) return false;
    for (int32_t& v : rec.photo.values) r.f >> v;
    r.f >> rec.projectFlag >> rec.textureSize >> rec.mirrored;
    if (!r.ok("sections 12-15")) return false;
    if (!checkTextureSize(r, rec.textureSize)) return false;
    if (!r.fits("section 16", kReservedBytes, 1, "reserved bytes")) return false;
    unsigned char reserved[kReservedBytes];
    r.f.readBlock(reserved, sizeof reserved);
    if (!r.ok("section 16")) return false;
    bool bareFollows = false;
    if (!readMorphValues(r, reserved, rec, bareFollows)) return false;

    if (rec.templateId == 100 && !readOwnHead(r, rec, "section 17")) return false;

    if (rec.stage == svc::kStageModelled) {
        // Counts come from the record's head when there is one, else from the options; a negative
        // count means no head.
        int nV = options.presentVertices, nT = options.presentTriangles;
        if (rec.head) nV = rec.head->vertices.count(), nT = rec.head->triangles.count();
        if (nV < 0 || nT < 0) return r.refuse("sections 18-20: no head to take the stored vertices");
        if (!readHeadSections(r, rec, nV, nT, rec.templateId, bareFollows)) return false;
        // Moves the texture out of the sections into the head.
        if (rec.head) ApplyHeadSections(rec.sections, rec.textureSize, *rec.head);
    } else if (!r.atEnd(rec.templateId == 100 ? "the head" : "section 16")) {
        return false;
    }
    // Decoding comes last, once the whole file is known to read.
    if (options.decodePhoto && !decodePhoto(r, rec, "section 10")) return false;
    return true;
}

bool parseInto(std::string_view bytes, const ProjectParseOptions& options, ProjectRecord& rec, std::string& reason) {
    Reader r(bytes, reason);
    if (!r.f.good()) return r.refuse("empty file");
    double version = 0;
    if (!readHeader(r, rec, version)) return false;
    // Versions are stored through single precision: 3.405 reads as 3.4049999.
    if (version < 3.4 - 1e-4) {
        if (!(version > 2.9 + 1e-4)) return r.refuse(cformat("version %.3f is older than 2.905", rec.version));
        return parseOld(r, options, rec);
    }
    return parseCurrent(r, options, rec);
}

// ---- the older layout ----

// An int count with the mode bits of the older writer: bit 31 binary, bit
// 30 an extra int before each entry, the rest the count.
struct ModeCount {
    int count = 0;
    bool extra = false;
};

// The word 0xC0000003 switches to binary, with an extra int before each of 3 entries.
bool readModeCount(Reader& r, const char* section, ModeCount& mc) {
    int word = 0;
    r.f >> word;
    if (!r.ok(section)) return false;
    uint32_t bits = uint32_t(word);
    // The count word itself sets the stream's mode for what follows.
    r.f.setMode(bits & 0x80000000u ? "b" : "t");
    mc.count = int(bits & 0x3FFFFFFFu);
    mc.extra = bits & 0x40000000u;
    return r.ok(section);
}

template <class T>
bool dropValues(Reader& r, const char* section, int64_t n, int binaryBytes) {
    if (!r.fits(section, n, binaryBytes, "values")) return false;
    T v{};
    for (int64_t i = 0; i < n && r.f.good(); ++i) r.f >> v;
    return r.ok(section);
}

bool dropStrings(Reader& r, const char* section, int n) {
    // Text strings use the stream's string reader; binary ones end at a zero byte.
    for (int i = 0; i < n && r.f.good(); ++i) {
        if (r.f.text()) {
            fnd::istring s;
            r.f >> s;
        } else {
            std::string s;
            readBinaryString(r.f, s);
        }
    }
    return r.ok(section);
}

// Items 4 to 6 of the older layout: the settings no reader keeps.
bool dropOldSettings(Reader& r) {
    {
        long l[4];
        int i;
        double d[4];
        // Item 4 is read as four longs, an int and four doubles, all discarded.
        r.f >> l[0] >> l[1] >> l[2] >> l[3] >> i >> d[0] >> d[1] >> d[2] >> d[3];
        if (!r.ok("item 4")) return false;
    }
    ModeCount list;
    if (!readModeCount(r, "item 5", list)) return false;
    // With the extra flag, each entry is two ints.
    if (!dropValues<int>(r, "item 5", int64_t(list.count) * (list.extra ? 2 : 1), 4)) return false;
    if (!dropValues<double>(r, "item 6", 6, 4) || !dropStrings(r, "item 6", 3)) return false;
    int i;
    double d[2];
    r.f >> i >> d[0] >> d[1];
    return r.ok("item 6");
}

// Item 11 of the older layout: two strings, two ints, a square table of
// bytes and two lists of ints.
bool dropOldTables(Reader& r) {
    if (!dropStrings(r, "item 11", 2) || !dropValues<int>(r, "item 11", 2, 4)) return false;
    int k = 0;
    r.f >> k;
    if (!r.ok("item 11")) return false;
    // The side is bounded so that k*k, up to 2^32 bytes, is a count fits can test.
    if (k < 0 || k > 65536) return r.refuse(cformat("item 11: table side %d", k));
    if (!dropValues<unsigned char>(r, "item 11", int64_t(k) * k, 1)) return false;
    for (int pass = 0; pass < 2; ++pass) {
        int m = 0;
        r.f >> m;
        if (!r.ok("item 11")) return false;
        if (!dropValues<int>(r, "item 11", m, 4)) return false;
    }
    return true;
}

// Item 12 of the older layout: a table of rows when its flag is set.
bool dropOldRows(Reader& r) {
    int table = 0;
    r.f >> table;
    if (!r.ok("item 12")) return false;
    if (table == 0) return true;
    ModeCount rows;
    if (!readModeCount(r, "item 12", rows)) return false;
    int columns = 0;
    r.f >> columns;
    if (!r.ok("item 12")) return false;
    // A header row of one int per column is present only with the extra flag.
    if (!dropValues<int>(r, "item 12", rows.extra ? columns : 0, 4)) return false;
    if (!r.fits("item 12", rows.count, 4, "rows")) return false;
    // Each row is an optional int, then a double.
    for (int i = 0; i < rows.count && r.f.good(); ++i) {
        int e;
        double d;
        if (rows.extra) r.f >> e;
        r.f >> d;
    }
    return r.ok("item 12");
}

bool parseOld(Reader& r, const ProjectParseOptions& options, ProjectRecord& rec) {
    // The older layout has no project flag; its texture size defaults to 1024 unless the file
    // gives a positive one.
    rec.oldLayout = true;
    rec.projectFlag = 0;
    rec.textureSize = 1024;
    rec.templateId = 0;
    r.f.setMode("b");
    if (!LoadBMP(r.f, rec.preview)) return r.refuse("item 1: the preview does not read");
    r.f.setMode("t");
    r.f >> rec.templateId;
    if (!r.ok("item 2")) return false;
    // Unlike parseCurrent, this always asks for the template head, and there is no kept state.
    if (rec.templateId != 100) {
        std::string why;
        rec.head = options.loadTemplate ? options.loadTemplate(rec.templateId, rec.tables, why) : nullptr;
        if (!rec.head) return r.refuse(cformat("item 2: template %d: %s", rec.templateId, why.c_str()));
    }
    r.f.setMode("b");
    if (!readMarks(r, rec, "item 3 (marks)") || !dropOldSettings(r)) return false;
    if (!readViews(r, rec)) return false;
    if (!readPhotoBytes(r, rec, "item 8")) return false;
    if (!dropValues<double>(r, "item 9", 38, 4)) return false;
    if (!readNotes(r, rec, "item 10")) return false;
    if (!dropOldTables(r) || !dropOldRows(r)) return false;
    {
        CWinBmp working;
        // Only the working bitmap's size is kept.
        if (!LoadBMP(r.f, working)) return r.refuse("item 13: the bitmap does not read");
        rec.workingWidth = working.GetWidth();
        rec.workingHeight = working.GetHeight();
    }
    if (!dropValues<double>(r, "item 14", 4, 4)) return false;
    for (int32_t& v : rec.photo.values) r.f >> v;
    if (!r.ok("item 14")) return false;
    r.f >> rec.projectFlag;
    {
        int i;
        char c[2];
        // An int and two chars are skipped between the project flag and the texture size.
        r.f >> i >> c[0] >> c[1];
    }
    r.f >> rec.textureSize;
    if (!r.ok("item 15")) return false;
    if (rec.textureSize < 1) rec.textureSize = 1024;
    if (!checkTextureSize(r, rec.textureSize)) return false;
    // The reserved bytes hold no morph values in this layout.
    if (!dropValues<unsigned char>(r, "item 15", kReservedBytes, 1)) return false;
    if (rec.templateId == 100) {
        if (!readOwnHead(r, rec, "item 16")) return false;
    }
    if (!r.atEnd(rec.templateId == 100 ? "the head" : "item 15")) return false;
    if (options.decodePhoto && !decodePhoto(r, rec, "item 8")) return false;
    return true;
}

}  // namespace

// ---- type code ----

char PictureFormatLetter(const std::vector<uint8_t>& b) {
    // An empty photo gives '-', as does one matching no signature.
    if (b.empty()) return '-';
    char letter = '-';
    // Each test reads fixed byte positions; when several match, the last test wins.
    auto at = [&](std::size_t i, char c) { return b.size() > i && b[i] == uint8_t(c); };
    if (at(6, 'J') && at(7, 'F')) letter = 'J';
    if (at(0, 'B') && at(1, 'M')) letter = 'B';
    if (at(0, 'G') && at(1, 'I')) letter = 'G';
    if (at(1, 'P') && at(2, 'N')) letter = 'P';
    if (at(1, 'I') && at(2, 'I')) letter = 'T';
    if (at(1, 'M') && at(2, 'M')) letter = 'T';
    return letter;
}

std::string BrivantaType(const TypeCodeInputs& in, const std::vector<uint8_t>& photoBytes) {
    const svc::AppState& app = svc::app().state();
    // Eight characters; indices 6 and 7 are placeholders the writer replaces before adding the
    // date.
    std::string t(8, '\0');
    t[0] = 'I';
    t[1] = in.platform;
    t[2] = app.dazMode ? 'D' : app.pictureEditor ? 'S' : 'B';
    // Assumes a single-digit photo number, which readers recover as typeCode[3] − '0'.
    t[3] = char('0' + in.photoNumber);
    t[4] = PictureFormatLetter(photoBytes);
    t[5] = in.firstRecord ? 'O' : 'R';
    t[6] = ' ';
    return t;
}

// Month/day/two-digit year, appended to the type code.
std::string DateString() { return std::string(CTime::GetCurrentTime().Format("%m/%d/%y").View()); }

// ---- template heads ----

std::unique_ptr<head3> LoadTemplateHead(int templateId, svc::FaceTables& tables, std::string& reason) {
    int id = templateId;
    // In picture-editor mode every template but 122 is read as 121.
    if (svc::app().state().pictureEditor && id != 122) id = 121;
    std::span<const unsigned char> bytes;
    // Falls back to resource 1, then 101; id becomes the one found, so the failure reason names
    // it.
    for (int candidate : {id, 1, 101}) {
        bytes = brv::ResourceBytes("TEMPLATE", unsigned(candidate));
        if (bytes.data()) {
            id = candidate;
            break;
        }
    }
    if (!bytes.data()) {
        reason = "no such built-in template";
        return nullptr;
    }
    auto head = ReadTemplateBytes(bytes, tables);
    if (!head) reason = cformat("built-in template %d does not read", id);
    return head;
}

namespace {

// What is kept of each built-in template read so far, by its bytes: a
// built-in template is part of the program, so its text is scanned and its
// numbers converted once (the token index), and the records of its large
// lists decoded once (the tapes). The resources laid over it in tests are
// not kept.
struct BuiltInTemplate {
    // Built once per resource; the map keeps it across reads.
    std::unique_ptr<fnd::TokenIndex> tokens;
    HeadTapes tapes;
};

std::map<const unsigned char*, BuiltInTemplate>& builtInTemplates() {
    static std::map<const unsigned char*, BuiltInTemplate> kept;
    return kept;
}

// Only bytes that are exactly one embedded resource are cached, keyed by their address; other
// bytes get nullptr and are read uncached.
BuiltInTemplate* builtIn(std::span<const unsigned char> bytes) {
    std::size_t count = 0;
    const brv::EmbeddedResource* all = brv::EmbeddedResources(&count);
    const bool builtIn = std::any_of(all, all + count, [&](const brv::EmbeddedResource& r) {
        return r.begin == bytes.data() && std::size_t(r.end - r.begin) == bytes.size();
    });
    if (!builtIn || !bytes.data()) return nullptr;
    BuiltInTemplate& kept = builtInTemplates()[bytes.data()];
    // The token index is made on first use and reused afterwards.
    if (!kept.tokens) kept.tokens = std::make_unique<fnd::TokenIndex>(bytes.data(), bytes.size());
    return &kept;
}

}  // namespace

// Drops every cached index and tape set; later reads rebuild them.
void ForgetTemplateTokens() { builtInTemplates().clear(); }

std::unique_ptr<head3> ReadTemplateBytes(std::span<const unsigned char> bytes, svc::FaceTables& tables) {
    CurrentModelScope scope;
    auto head = std::make_unique<head3>();
    BuiltInTemplate* kept = builtIn(bytes);
    fnd::fileTB f;
    f.open(bytes.data(), bytes.size(), kept ? kept->tokens.get() : nullptr);
    // Tables go into a local set and replace the caller's only on success, so a failed read leaves
    // tables as they were.
    svc::FaceTables read;
    head->tablesTarget = &read;
    {
        // readingTapes points at the cached tapes only for the duration of this read.
        fnd::temporaryChange<HeadTapes*> tapes(readingTapes, kept ? &kept->tapes : nullptr);
        head->read(f, true);
    }
    head->tablesTarget = nullptr;
    if (!f.good()) return nullptr;
    head->BuildMirror();
    tables = std::move(read);
    return head;
}

// ---- applying sections 18 to 20 ----

void ApplyHeadSections(HeadSections& s, int textureSize, head3& head) {
    std::size_t k = 0;
    // Stops at whichever ends first, the head's vertices or the stored positions, so a shorter
    // list leaves the rest unchanged.
    for (int v = head.vertices.first(); v != -1 && k + 2 < s.positions.size(); v = head.vertices.nextOf(v), k += 3)
        head.vertices[v].position = vector3<double>(s.positions[k], s.positions[k + 1], s.positions[k + 2]);
    k = 0;
    // Each triangle takes 12 floats: three texture points, then three further points.
    for (int t = head.triangles.first(); t != -1 && k + 11 < s.points2D.size(); t = head.triangles.nextOf(t)) {
        triangle& tr = head.triangles[t];
        for (vector2<double>* p : {&tr.texture[0], &tr.texture[1], &tr.texture[2], &tr.further[0], &tr.further[1],
                                   &tr.further[2]}) {
            *p = vector2<double>(s.points2D[k], s.points2D[k + 1]);
            k += 2;
        }
    }
    auto texture = std::make_unique<TextureImage>();
    texture->width = texture->height = textureSize;
    // The texture vector is moved into the head, so s no longer holds the pixels; the clear leaves
    // it certainly empty.
    texture->rgb = std::move(s.texture);
    head.texture = std::move(texture);
    s.texture.clear();
}

// ---- parsing entries ----

bool ParseProject(std::string_view bytes, const ProjectParseOptions& options, ProjectRecord& out,
                  std::string& reason) {
    // out is reset before parsing and again on failure, so a false result never leaves a partial
    // record.
    reason.clear();
    out = ProjectRecord();
    bool ok;
    {
        CurrentModelScope scope;
        ok = parseInto(bytes, options, out, reason);
    }
    // The heads read so far go only once the open project's are current again.
    if (!ok) out = ProjectRecord();
    return ok;
}

namespace {

// The bytes of a regular file, no more than it held when it was opened and at
// most limit of them. A larger file is refused when only the whole file will
// do (before anything is read), else cut at limit; whole: nothing was cut.
// Into a string, or into a block of its own (FileBytes): a buffer of the
// size given, then the bytes read kept.
struct StringBuffer {
    std::string read;
    char* make(std::size_t size) {
        read.resize(size);
        return read.data();
    }
    void keep(std::size_t got, std::string& bytes) {
        read.resize(got);
        bytes = std::move(read);
    }
};
struct BlockBuffer {
    std::unique_ptr<char[]> read;
    char* make(std::size_t size) {
        // At least one byte is allocated, even for an empty file; the bytes are not zeroed since
        // reads fill them.
        read = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
        return read.get();
    }
    void keep(std::size_t got, FileBytes& bytes) {
        bytes.data = std::move(read);
        bytes.size = got;
    }
};

template <class Buffer, class Bytes>
bool readRegularFile(const std::string& path, uint64_t limit, bool wholeOnly, Bytes& bytes, bool& whole,
                     std::string& reason) {
    // Opened without waiting, so that a pipe or device is seen before any
    // read can block on it.
    const int fd = ::open(brv::PosixPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct FdCloser {
        // Closes the descriptor on every return path below.
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    // whole is false when the file is larger than limit, and in that case only a partial read goes
    // ahead.
    whole = st.st_size >= 0 && uint64_t(st.st_size) <= limit;
    if (st.st_size < 0 || (wholeOnly && !whole)) {
        reason = cformat("%lld bytes: more than a file of the program holds", (long long)st.st_size);
        return false;
    }
    // The size at open time bounds the read, so a growing file is cut to that size.
    const std::size_t size = std::size_t(std::min<uint64_t>(uint64_t(st.st_size), limit));
    Buffer buffer;
    char* read = buffer.make(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, read + got, size - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        // A file that shrank ends the loop early; got then holds only what was read.
        if (n == 0) break;
        got += std::size_t(n);
    }
    buffer.keep(got, bytes);
    return true;
}

}  // namespace

// Reads the whole file up to kMaxFileBytes, and refuses a larger one before reading.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    bool whole = false;
    return readRegularFile<StringBuffer>(path, kMaxFileBytes, true, bytes, whole, reason);
}

bool ReadWholeFile(const std::string& path, FileBytes& bytes, std::string& reason) {
    bool whole = false;
    return readRegularFile<BlockBuffer>(path, kMaxFileBytes, true, bytes, whole, reason);
}

// Reads at most limit bytes; whole tells whether that was the entire file. The reason is
// discarded.
bool ReadFileStart(const std::string& path, std::size_t limit, std::string& bytes, bool& whole) {
    std::string reason;
    return readRegularFile<StringBuffer>(path, limit, false, bytes, whole, reason);
}

bool ReadProjectFile(const std::string& path, const ProjectParseOptions& options, ProjectRecord& out,
                     std::string& reason) {
    FileBytes bytes;
    if (!ReadWholeFile(path, bytes, reason)) return false;
    // Parses straight from the block, without copying it into a string.
    return ParseProject(bytes.view(), options, out, reason);
}

// Reads only the header and the preview; the rest of the file is not checked.
bool GetFileMainInfo(std::string_view bytes, CWinBmp& preview) {
    std::string reason;
    Reader r(bytes, reason);
    if (!r.f.good()) return false;
    ProjectRecord rec;
    double version = 0;
    if (!readHeader(r, rec, version)) return false;
    // Files before version 2 have no preview and get a single white pixel with zero alpha.
    if (version >= 2.0 - 1e-4) {
        r.f.setMode("b");
        CWinBmp read;
        if (!LoadBMP(r.f, read)) return false;
        preview = read;
    } else {
        preview.Create(1, 1, 32, false);
        preview.SetPixel(0, 0, CPixel32(255, 255, 255, 0));
    }
    return true;
}

bool GetFileMainInfo(const std::string& path, CWinBmp& preview) {
    std::string bytes, reason;
    if (!ReadWholeFile(path, bytes, reason)) return false;
    return GetFileMainInfo(std::string_view(bytes), preview);
}

// ---- writing ----

namespace {

// What a project of the record's stage and template must carry: a head
// within the record limits, at 2500 with its texture.
bool writable(const ProjectRecord& rec, const head3* head, std::string& reason) {
    if (!validStage(rec.stage)) {
        reason = cformat("stage %d is none of 0, 1000, 2000, 2500", rec.stage);
        return false;
    }
    if (rec.textureSize < 1 || rec.textureSize > kMaxTextureSize) {
        reason = cformat("texture size %d outside 1..%d", rec.textureSize, kMaxTextureSize);
        return false;
    }
    // Stage 2500 and template 100 both write a head, so both need one within the record limits.
    if ((rec.stage == svc::kStageModelled || rec.templateId == 100) && !head) {
        reason = "no head to save";
        return false;
    }
    if ((rec.stage == svc::kStageModelled || rec.templateId == 100) && !WithinRecordLimit(*head, reason)) return false;
    const std::size_t texBytes = std::size_t(rec.textureSize) * rec.textureSize * 3;
    // A modelled head needs a square texture of textureSize holding at least texBytes bytes.
    if (rec.stage == svc::kStageModelled && (!head->texture || head->texture->width != rec.textureSize ||
                              head->texture->height != rec.textureSize || head->texture->rgb.size() < texBytes)) {
        reason = cformat("the head has no texture of %d x %d", rec.textureSize, rec.textureSize);
        return false;
    }
    return true;
}

void writeTextureBytes(fnd::fileTB& f, const unsigned char* rgb, std::size_t texBytes) {
    if (f.text()) {
        for (std::size_t i = 0; i < texBytes; ++i) f << rgb[i];
    } else {
        f.writeBlock(rgb, texBytes);
    }
}

// The modelled head's part: vertex positions, the triangles' texture and
// further points, and the texture's pixels.
void writeModelledHead(fnd::fileTB& f, const head3& head, std::size_t texBytes) {
    // Vertices, then triangles, then the texture, the order readHeadSections takes them in.
    for (int v = head.vertices.first(); v != -1; v = head.vertices.nextOf(v)) {
        const vector3<double>& p = head.vertices[v].position;
        f << p.x << p.y << p.z;
    }
    for (int t = head.triangles.first(); t != -1; t = head.triangles.nextOf(t)) {
        const triangle& tr = head.triangles[t];
        for (const vector2<double>* p :
             {&tr.texture[0], &tr.texture[1], &tr.texture[2], &tr.further[0], &tr.further[1], &tr.further[2]})
            f << p->x << p->y;
    }
    writeTextureBytes(f, head.texture->rgb.data(), texBytes);
}

}  // namespace

bool WriteProject(const ProjectRecord& rec, const ProjectWriteInputs& in, std::string& bytes, std::string& reason) {
    // The inputs' head and tables take precedence over the record's own.
    const head3* head = in.head ? in.head : rec.head.get();
    const svc::FaceTables* tables = in.tables ? in.tables : &rec.tables;
    if (!writable(rec, head, reason)) return false;
    const std::size_t texBytes = std::size_t(rec.textureSize) * rec.textureSize * 3;
    bytes.clear();
    // Room for the texture, the photo and 1 MiB for the rest, to avoid regrowth while writing.
    if (rec.stage == svc::kStageModelled) bytes.reserve(texBytes + (1u << 20) + rec.photo.bytes.size());
    CurrentModelScope scope;
    fnd::fileTB f;
    // The stream writes into bytes, starting in text mode.
    f.open(&bytes, "wt");
    f << kProjectVersion << rec.stage;
    std::string type = BrivantaType(in.type, rec.photo.bytes);
    // 'U' at index 6 marks a kept state for parseCurrent; the date follows a blank at index 7.
    type[6] = in.keep ? 'U' : 'N';
    type[7] = ' ';
    type += DateString();
    f << fnd::ostring(type) << fnd::ostring(kSeparator);
    f.setMode("b");
    SaveBMP(f, const_cast<CWinBmp&>(rec.preview));
    f.setMode("t");
    f.newLine();
    f << rec.templateId;
    f.setMode("b");
    // Without marks, an empty head2 is written, so readers always find a marks section.
    if (rec.marks) {
        rec.marks->write(f);
    } else {
        head2 empty;
        empty.write(f);
    }
    f.newLine();
    rec.frame.write(f);
    for (int i = 0; i < 4; ++i) {
        f.newLine();
        rec.views[i].write(f);
        if (i == kViewEdit2D3D) rec.overlay.write(f);
    }
    // The same condition as parseCurrent's: a kept state below stage 2500 carries no photo bytes.
    if (!in.keep || rec.stage == svc::kStageModelled) {
        int n = int(rec.photo.bytes.size());
        f << n;
        f.writeBlock(rec.photo.bytes.data(), rec.photo.bytes.size());
    }
    std::string notes = rec.notes;
    // Underscores are stored as '|', and readNotes turns them back.
    replaceAll(notes, '_', '|');
    f << fnd::ostring(notes);
    for (int32_t v : rec.photo.values) f << int(v);
    f << rec.projectFlag << rec.textureSize << rec.mirrored;
    // The bare texture goes with a modelled head that carries an age.
    const auto& bare = rec.carried.bareTexture;
    // The bare copy is written only when it exists at the texture's exact size for a modelled head
    // with a texture age. The flag in the reserved bytes says so to readers.
    const bool withBare =
        rec.stage == svc::kStageModelled && rec.carried.textureAge != 0 && bare && bare->size() == texBytes;
    unsigned char reserved[kReservedBytes] = {};
    writeMorphValues(rec, withBare, reserved);
    f.writeBlock(reserved, sizeof reserved);
    if (rec.templateId == 100) head->write(f, tables);
    if (rec.stage == svc::kStageModelled) writeModelledHead(f, *head, texBytes);
    if (withBare) writeTextureBytes(f, bare->data(), texBytes);
    // Checked once at the end; bytes holds the partial output on failure.
    if (!f.good()) {
        reason = "the project could not be written";
        return false;
    }
    f.close();
    return true;
}

bool SaveProject(const std::string& path, const ProjectRecord& record, const ProjectWriteInputs& in,
                 std::string& reason) {
    std::string bytes;
    if (!WriteProject(record, in, bytes, reason)) return false;
    // The bytes are complete before SafeSave is called, so a failed write leaves the file on disk
    // untouched.
    return SafeSave(path, bytes, &reason);
}

}  // namespace files
