/*
 * Imports a Wavefront OBJ text into vertex and triangle arrays plus group, material and
 * texture-coordinate tables, then builds a head from them and optionally a texture from a picture
 * beside the file. The text is split into lines and counted in a first pass, so that forward
 * vertex numbers can be checked and oversized files refused before anything is stored. ObjReader
 * then takes each line in order, keeping the group and material in force. chooseRows picks rows by
 * the keywords in AppState, and scaleToHundred rescales the vertices. BuildObjHead and
 * LoadObjTexture must run after a successful ParseObj, in that order, as LoadOBJFile does.
 */
#include "document/obj_import.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "document/c_format.h"
#include "document/model_scope.h"
#include "document/obj_export.h"
#include "document/project_file.h"
#include "document/record_limit.h"
#include "model/model_io.h"
#include "document/text_lines.h"
#include "foundation/paths.h"
#include "picture/anypicdecoder.h"
#include "picture/png.h"
#include "picture/textexception.h"
#include "picture/winbmp.h"

namespace files {

namespace {

// Corners past the 36th on a face line are neither counted by cornerCount nor scanned by
// ScanTriangles, so the first pass's triangle total matches what the reader adds.
constexpr int kMaxCorners = 36;
// The name fields are 128 chars: up to 127 characters and the terminating zero.
constexpr std::size_t kNameCapacity = 127;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Each byte goes through unsigned char so that bytes above 127 are valid arguments to tolower.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The line without leading blanks and tabs, trailing line breaks and blanks.
std::string_view trimmed(std::string_view line) {
    std::size_t a = 0, b = line.size();
    while (a < b && blank(line[a])) ++a;
    while (b > a && (line[b - 1] == '\r' || line[b - 1] == '\n' || blank(line[b - 1]))) --b;
    return line.substr(a, b - a);
}

// The keyword ends the line or is followed by a blank or tab.
bool keyword(std::string_view line, std::string_view word) {
    // The check on the following character keeps "v" from matching a "vt 0 1" line or a "vn" line.
    return line.substr(0, word.size()) == word && (line.size() == word.size() || blank(line[word.size()]));
}

// Skips n characters, clamped to the length, then any blanks; rest("usemtl  skin", 6) gives
// "skin".
std::string_view rest(std::string_view line, std::size_t n) {
    line.remove_prefix(std::min(n, line.size()));
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    return line;
}

// from_chars takes no leading '+', so one is dropped first, except in "+-3", which is kept so that
// it fails. The whole text must be consumed ("3x" fails), and empty text fails.
bool parseLong(std::string_view t, long& v) {
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// A number field of a corner: empty (absent), else a number.
bool optionalLong(std::string_view t, long& v, bool& given) {
    // An empty field is accepted and leaves v untouched; given tells the caller which case
    // applied.
    given = !t.empty();
    return !given || parseLong(t, v);
}

// Numbers lines may end in a comment.
std::string_view withoutComment(std::string_view line) {
    // "1 2 3 # note" becomes "1 2 3"; a line that starts with '#' becomes empty.
    std::size_t hash = line.find('#');
    if (hash == std::string_view::npos) return line;
    line = line.substr(0, hash);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
}

// Corners of a face line, at most kMaxCorners.
std::size_t cornerCount(std::string_view text) {
    // Counts runs of non-blank characters. "1/1 2/2 3/3 4/4" gives 4.
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && n < std::size_t(kMaxCorners);) {
        while (i < text.size() && blank(text[i])) ++i;
        if (i >= text.size()) break;
        ++n;
        while (i < text.size() && !blank(text[i])) ++i;
    }
    return n;
}

// Longer text is cut to 127 characters; the name is always zero-terminated.
void setName(char (&name)[128], const std::string& text) {
    std::size_t n = std::min(text.size(), kNameCapacity);
    std::memcpy(name, text.data(), n);
    name[n] = 0;
}

template <class Row>
int findName(const fnd::dynarray<Row>& rows, const std::string& lower) {
    // Row names are lowered before comparing, so lookups ignore case; the first match wins, and -1
    // means none.
    for (int i = 0; i < rows.size(); ++i)
        if (lowered(rows[i].name) == lower) return i;
    return -1;
}

// The row of that lower-case name, added when the table has none.
template <class Row>
int findOrAddName(fnd::dynarray<Row>& rows, const std::string& lower) {
    // New rows are added under the lower-case name; the result is the index of the found or added
    // row.
    int found = findName(rows, lower);
    if (found < 0) {
        Row row;
        setName(row.name, lower);
        rows.add(row);
        found = rows.size() - 1;
    }
    return found;
}

bool containsLower(const char* name, const std::string& word) {
    // An empty word is found in every name, so an empty keyword matches each row.
    return lowered(name).find(lowered(word)) != std::string::npos;
}

// Blanks become '_' except in the "~g " that joins consecutive group names.
void underscoreBlanks(char* name) {
    // "left eye~g right eye" becomes "left_eye~g right_eye": only the blank right after "~g" is
    // kept.
    std::size_t n = std::strlen(name);
    for (std::size_t i = 0; i < n; ++i) {
        if (name[i] != ' ') continue;
        if (i >= 2 && name[i - 1] == 'g' && name[i - 2] == '~') continue;
        name[i] = '_';
    }
}

// Pictures beside a figure come from systems whose names ignore case
// ("Cube_up.JPG"): the name itself, else the first entry of its folder that
// equals it but for case.
std::string besideInAnyCase(const std::string& path) {
    // An existing path is returned as given, not in its POSIX form.
    const std::string posix = brv::PosixPath(path);
    struct stat st;
    if (::stat(posix.c_str(), &st) == 0) return path;
    const std::size_t slash = posix.rfind('/');
    // The folder keeps its trailing slash, so folder + entry name is a full path; a bare name is
    // searched in ".".
    const std::string folder = slash == std::string::npos ? "." : posix.substr(0, slash + 1);
    const std::string wanted = lowered(slash == std::string::npos ? posix : posix.substr(slash + 1));
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (lowered(e->d_name) == wanted) found.push_back(e->d_name);
        ::closedir(dir);
    }
    // With no match, the original path comes back, and opening it later fails as before.
    if (found.empty()) return path;
    // When several entries differ only in case, the alphabetically first is taken, so the choice
    // does not depend on directory order.
    std::sort(found.begin(), found.end());
    return (slash == std::string::npos ? "" : folder) + found.front();
}

}  // namespace

// Splits one face's corner text into at most kMaxCorners corners and a fan of index triples into
// corners. On failure, reason names the corner or the corner count.
bool ScanTriangles(std::string_view text, std::vector<ObjCorner>& corners, std::vector<std::array<int, 3>>& fan,
                   std::string& reason) {
    corners.clear();
    fan.clear();
    std::size_t i = 0;
    while (i < text.size() && int(corners.size()) < kMaxCorners) {
        while (i < text.size() && blank(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        std::string_view word = text.substr(start, i - start);
        // v, v/t, v//n or v/t/n; as "%ld/%ld/%ld" reads them, a texture or
        // normal may be left out ("1/", "1/2/"), and a corner without a
        // texture number uses its vertex number.
        ObjCorner c;
        // For "7//3", s1 is 1 and s2 is 2, so the texture field is empty and the texture number
        // stays 7.
        std::size_t s1 = word.find('/');
        std::size_t s2 = s1 == std::string_view::npos ? s1 : word.find('/', s1 + 1);
        bool good = parseLong(word.substr(0, s1), c.vertex);
        c.texture = c.vertex;
        if (s1 != std::string_view::npos) {
            std::string_view t = word.substr(s1 + 1, s2 == std::string_view::npos ? s2 : s2 - s1 - 1);
            long normal;
            bool given = false;
            good = good && optionalLong(t, c.texture, given);
            if (!given) c.texture = c.vertex;
            // The normal number is parsed only to reject a non-number; it is not kept.
            if (s2 != std::string_view::npos) good = good && optionalLong(word.substr(s2 + 1), normal, given);
        }
        if (!good) {
            reason = "corner \"" + std::string(word) + "\" is no vertex number";
            return false;
        }
        corners.push_back(c);
    }
    // Only three or more corners make a face; a line of two corners is refused here.
    if (corners.size() < 3) {
        reason = cformat("face of %zu corners", corners.size());
        return false;
    }
    fan.push_back({0, 1, 2});
    // Fans out from corner 0. With 5 corners the triples are {0,1,2}, {3,0,2} and {4,0,3}: n − 2
    // triangles, as countObj counts them.
    for (int k = 1; k + 2 <= int(corners.size()) - 1; ++k) fan.push_back({k + 2, 0, k + 1});
    return true;
}

namespace {

// The bytes as whole lines; a byte-order mark is no part of the first.
std::vector<std::string_view> objLines(std::string_view bytes) {
    // A UTF-8 byte-order mark is dropped so the first line's keyword still matches.
    if (bytes.substr(0, 3) == std::string_view("\xEF\xBB\xBF", 3)) bytes.remove_prefix(3);
    std::vector<std::string_view> lines;
    // Splits on '\n' only; a '\r' stays at the line end for trimmed to remove. A final newline
    // adds no empty line.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t nl = bytes.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The file's vertices, texture coordinates and triangles in all, so that
// forward numbers can be checked.
struct ObjTotals {
    // The triangle total is the sum of each face's corners minus two, before any line is
    // validated.
    long vertices = 0, textures = 0, triangles = 0;
};

ObjTotals countObj(const std::vector<std::string_view>& lines) {
    ObjTotals n;
    for (std::string_view raw : lines) {
        std::string_view l = trimmed(raw);
        if (keyword(l, "v")) ++n.vertices;
        else if (keyword(l, "vt")) ++n.textures;
        else if (keyword(l, "f"))
            n.triangles += long(std::max<std::size_t>(cornerCount(withoutComment(rest(l, 1))), 2) - 2);
    }
    return n;
}

// The lines read one by one into the import: the group and material in
// force, and whether the line before was a group (a group line that follows
// one joins it).
class ObjReader {
public:
    // Holds references: out, its tables and totals must outlive the reader.
    ObjReader(ObjImport& out, const ObjTotals& totals) : out_(out), tb_(out.tables), totals_(totals) {}

    // False with the reason on a line the import cannot take.
    bool read(std::string_view l, std::string& why) {
        const bool isGroup = keyword(l, "g");
        bool good = true;
        if (keyword(l, "v"))
            good = vertex(l, why);
        else if (keyword(l, "vt"))
            good = textureRow(l, why);
        else if (keyword(l, "f"))
            good = face(l, why);
        else if (isGroup)
            groupLine(l);
        else if (keyword(l, "usemtl"))
            material_ = findOrAddName(tb_.materials, materialName(l));
        // Set on every line, blank and comment lines included, so only directly consecutive g
        // lines are joined.
        previousWasGroup_ = isGroup;
        return good;
    }

private:
    bool vertex(std::string_view l, std::string& why) {
        Tokens t(withoutComment(rest(l, 1)));
        double x, y, z;
        // A vertex needs three numbers.
        if (!t.anyNumber(x) || !t.anyNumber(y) || !t.anyNumber(z)) {
            why = "vertex of fewer than three numbers";
            return false;
        }
        if (!saneCoordinate(x) || !saneCoordinate(y) || !saneCoordinate(z)) {
            why = std::string("vertex: ") + kCoordinateRange;
            return false;
        }
        // Zero-initialised, so v[6] starts at 0; scaleToHundred uses that slot to mark vertices
        // some triangle uses.
        head3::PNT p{};
        p.v[0] = float(x), p.v[1] = float(y), p.v[2] = float(z);
        out_.vertices.push_back(p);
        return true;
    }

    bool textureRow(std::string_view l, std::string& why) {
        Tokens t(withoutComment(rest(l, 2)));
        // A texture row with only u gets v = 0.
        double u, v = 0;
        if (!t.anyNumber(u)) {
            why = "texture coordinate without a number";
            return false;
        }
        if (!t.atEnd() && !t.anyNumber(v)) {
            why = "texture coordinate that is no number";
            return false;
        }
        if (!saneTextureCoordinate(u) || !saneTextureCoordinate(v)) {
            why = kTextureCoordinateRange;
            return false;
        }
        svc::TxtCoordinateRow row;
        row.u = u, row.v = v;
        tb_.txtCoordinates.add(row);
        return true;
    }

    // The face's fan of triangles; its vertex numbers must name vertices of
    // the file, its texture numbers outside the table mean no row.
    bool face(std::string_view l, std::string& why) {
        if (!ScanTriangles(withoutComment(rest(l, 1)), corners_, fan_, why)) return false;
        // Negative numbers count back from the rows read so far: -1 is the last vertex before this
        // line.
        const long soFarV = long(out_.vertices.size()), soFarT = tb_.txtCoordinates.size();
        std::vector<int> vi(corners_.size()), ti(corners_.size());
        for (std::size_t k = 0; k < corners_.size(); ++k) {
            // v = 5 gives index 4 and may refer forward, up to the file's total; v = -2 with 10
            // vertices read gives index 8. Zero is never valid.
            long v = corners_[k].vertex, index = v >= 1 ? v - 1 : v + soFarV;
            long limit = v >= 1 ? totals_.vertices : soFarV;
            if (v == 0 || index < 0 || index >= limit) {
                why = cformat("vertex %ld of %ld", v, limit);
                return false;
            }
            vi[k] = int(index);
            long t = corners_[k].texture, tIndex = t >= 1 ? t - 1 : t + soFarT;
            long tLimit = t >= 1 ? totals_.textures : soFarT;
            // A texture number outside its range gives -1 (no row) instead of refusing the line.
            ti[k] = t != 0 && tIndex >= 0 && tIndex < tLimit ? int(tIndex) : -1;
        }
        const int firstIndex = int(out_.triangles.size());
        for (std::size_t f = 0; f < fan_.size(); ++f) {
            head3::TRI tri{};
            for (int k = 0; k < 3; ++k) {
                tri.v[k] = vi[std::size_t(fan_[f][k])];
                tri.v[3 + k] = ti[std::size_t(fan_[f][k])];
            }
            // Slots 0–2 hold vertex indices, 3–5 texture rows, 6 the group, 7 the material and 8 a
            // linked triangle or -1.
            tri.v[6] = group_;
            tri.v[7] = material_;
            tri.v[8] = -1;
            out_.triangles.push_back(tri);
        }
        // A four-corner face makes two triangles; the first one's slot 8 names the second.
        if (fan_.size() == 2) out_.triangles[std::size_t(firstIndex)].v[8] = firstIndex + 1;
        return true;
    }

    void groupLine(std::string_view l) {
        // A bare "g" line, or one with only blanks after it, names the group " ".
        std::string name(l.size() > 1 ? rest(l, 1) : std::string_view(" "));
        if (name.empty()) name = " ";
        // A g line right after another g line appends "~g " and its name to the current group's
        // row, instead of choosing a row.
        if (previousWasGroup_ && group_ < tb_.groups.size()) {
            std::string joined = std::string(tb_.groups[group_].name) + "~g " + lowered(name);
            setName(tb_.groups[group_].name, joined);
        } else {
            group_ = findOrAddName(tb_.groups, lowered(name));
        }
    }

    static std::string materialName(std::string_view l) {
        Tokens t(rest(l, 6));
        std::string_view word = t.next();
        return word.empty() ? std::string(" ") : lowered(word);
    }

    ObjImport& out_;
    svc::FaceTables& tb_;
    const ObjTotals& totals_;
    // Triangles before any g or usemtl line carry row 0 of each table.
    int group_ = 0, material_ = 0;
    bool previousWasGroup_ = false;
    std::vector<ObjCorner> corners_;
    std::vector<std::array<int, 3>> fan_;
};

// The head group and the face, lip and eye-socket materials the keywords
// choose (the first row when none matches); blanks in the names become "_".
void chooseRows(svc::FaceTables& tb, const svc::AppState& app) {
    // -1 marks "not chosen yet", so the later loop can tell a match at row 0 from no match.
    tb.headGroup = tb.faceMaterial = tb.lipMaterial = tb.eyeSocketMaterial = -1;
    const std::string headWord = lowered(app.headGroupKeyword);
    for (int i = 0; i < tb.groups.size(); ++i) {
        std::string cut = lowered(tb.groups[i].name);
        // Only the part before the first '~' counts, and it must start with the keyword. When
        // several groups match, the last one wins.
        cut = cut.substr(0, cut.find('~'));
        if (cut.compare(0, headWord.size(), headWord) == 0) tb.headGroup = i;
    }
    const bool oneGroup = tb.groups.size() == 1;
    for (int i = 0; i < tb.materials.size(); ++i) {
        const char* name = tb.materials[i].name;
        // A row with the face keyword always takes the face material; the alternative keyword only
        // fills it while nothing was chosen.
        if (containsLower(name, app.faceKeyword))
            tb.faceMaterial = i;
        else if (tb.faceMaterial == -1 && containsLower(name, app.altFaceKeyword))
            tb.faceMaterial = i;
        if (containsLower(name, app.lipKeyword)) tb.lipMaterial = i;
        if (containsLower(name, app.eyeSocketKeyword)) tb.eyeSocketMaterial = i;
        // With a single group, a material whose name holds the head keyword overrides the face
        // choice; the lip and eye-socket choices then follow it below.
        if (oneGroup && containsLower(name, app.headGroupKeyword)) tb.faceMaterial = i;
    }
    // Rows not chosen default to row 0, even when the table has no rows.
    for (int32_t* chosen : {&tb.headGroup, &tb.faceMaterial, &tb.lipMaterial, &tb.eyeSocketMaterial})
        if (*chosen < 0) *chosen = 0;
    if (oneGroup) tb.lipMaterial = tb.eyeSocketMaterial = tb.faceMaterial;
    for (int i = 0; i < tb.groups.size(); ++i) {
        // Blanks are replaced only after all keyword matching, which therefore saw the names with
        // blanks.
        tb.groups[i].value = {};
        underscoreBlanks(tb.groups[i].name);
    }
    for (int i = 0; i < tb.materials.size(); ++i) underscoreBlanks(tb.materials[i].name);
}

// Scaled to 100 on the box's largest edge, centred on the used vertices;
// false with the reason when there is nothing to scale.
bool scaleToHundred(ObjImport& out, std::string& reason) {
    if (out.vertices.empty()) {
        reason = "obj: no vertices";
        return false;
    }
    if (out.triangles.empty()) {
        reason = "obj: no faces";
        return false;
    }
    float lo[3], hi[3];
    // The scale comes from the box of all vertices, used or not.
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = out.vertices[0].v[k];
    for (const head3::PNT& p : out.vertices)
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p.v[k]), hi[k] = std::max(hi[k], p.v[k]);
    double edge = std::max({double(hi[0]) - lo[0], double(hi[1]) - lo[1], double(hi[2]) - lo[2]});
    // The edge test catches a flat or single-point model, and an edge so small that 100/edge
    // overflows.
    if (!(edge > 0) || !std::isfinite(edge) || !std::isfinite(100 / edge)) {
        reason = "obj: the vertices have no extent";
        return false;
    }
    // With box edges of 2, 4 and 1, the edge is 4 and s is 25.
    const double s = 100 / edge;
    // Triangle indices are valid here because every counted vertex line was read before this runs.
    for (const head3::TRI& t : out.triangles)
        for (int k = 0; k < 3; ++k) out.vertices[std::size_t(t.v[k])].v[6] = 1;
    // The centre comes only from vertices some triangle uses, so stray vertices shift the scale
    // but not the centring.
    double ulo[3] = {1e300, 1e300, 1e300}, uhi[3] = {-1e300, -1e300, -1e300};
    for (const head3::PNT& p : out.vertices) {
        if (p.v[6] == 0) continue;
        for (int k = 0; k < 3; ++k) ulo[k] = std::min(ulo[k], p.v[k] * s), uhi[k] = std::max(uhi[k], p.v[k] * s);
    }
    // Used x values from 0 to 2 scale to 0..50, giving centre 25, which is then subtracted from
    // every vertex.
    const double c[3] = {(ulo[0] + uhi[0]) / 2, (ulo[1] + uhi[1]) / 2, (ulo[2] + uhi[2]) / 2};
    for (head3::PNT& p : out.vertices)
        for (int k = 0; k < 3; ++k) p.v[k] = float(p.v[k] * s - c[k]);
    // A stored point p maps back to the file's coordinates as (p + offset) / scale.
    out.offset = vector3<double>(c[0], c[1], c[2]);
    out.scale = s;
    return true;
}

}  // namespace

// Reads the whole OBJ text into out. On any failure, out is reset to an empty ObjImport and reason
// says why; on a bad line it gives the 1-based line number.
bool ParseObj(std::string_view bytes, const svc::AppState& app, ObjImport& out, std::string& reason) {
    out = ObjImport();
    reason.clear();
    const std::vector<std::string_view> lines = objLines(bytes);
    const ObjTotals totals = countObj(lines);
    // The program's own head files must read back what it takes in.
    for (auto [count, what] : {std::pair{totals.vertices, "vertices"}, std::pair{totals.triangles, "triangles"}})
        if (count > maxStoredCount) {
            reason = RecordLimitReason(std::string("obj: ") + std::to_string(count) + " " + what);
            return false;
        }
    // Only vertices are reserved; triangles grow as faces are read.
    out.vertices.reserve(std::size_t(totals.vertices));
    ObjReader reader(out, totals);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string why;
        if (!reader.read(trimmed(lines[n]), why)) {
            reason = cformat("obj line %d: %s", int(n) + 1, why.c_str());
            out = ObjImport();
            return false;
        }
    }
    // Rows are chosen before scaling; both need the reading to have finished.
    chooseRows(out.tables, app);
    if (!scaleToHundred(out, reason)) {
        out = ObjImport();
        return false;
    }
    return true;
}

// Needs a successful ParseObj, since it reads in's arrays, scale and offset. The head is built
// with the model scope current for the call.
void BuildObjHead(ObjImport& in) {
    CurrentModelScope scope;
    in.head = std::make_unique<head3>();
    head3& h = *in.head;
    h.scale = in.scale;
    h.offset = in.offset;
    fnd::fileTB none;
    // Reads from the arrays rather than a stream; the unopened fileTB only fills the parameter.
    h.read_version1(none, int(in.vertices.size()), int(in.triangles.size()), in.vertices.data(),
                    in.triangles.data());
    h.status = 1;
    // A head from a file is a template like the built-in head: the photo
    // textures it (texture synthesis runs on heads of this flag only).
    h.secondFlag = 1;
    h.post_read(true);
    // Each vertex's load position starts equal to its position.
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) h.vertices[v].loadPosition = h.vertices[v].position;
    h.SetMinMaxOctree(false);
    h.BuildMirror();
}

// Looks for a picture named like the OBJ file with each extension in turn. It fills a
// kImportTextureSize square RGB texture, grey where no picture decodes.
void LoadObjTexture(const std::string& objPath, ObjImport& in) {
    const int n = kImportTextureSize;
    CWinBmp picture;
    bool found = false;
    in.texturePicture.clear();
    // .jpg is tried first and .png last.
    for (const char* ext : {".jpg", ".bmp", ".tif", ".png"}) {
        std::string candidate = besideInAnyCase(CompanionPath(objPath, ext));
        // Opening the file only tests that it exists and can be read; the decoders open it again
        // by name.
        if (std::FILE* f = std::fopen(brv::PosixPath(candidate).c_str(), "rb")) {
            std::fclose(f);
        } else {
            continue;
        }
        // The first picture that opens is the one; one that does not decode
        // gives the grey texture.
        try {
            if (std::string(ext) == ".png") {
                MakeBmpFromPNG(candidate.c_str(), &picture, 32);
                // The PNG decoder signals failure with a 1 x 1 picture, so only a larger one
                // counts as found.
                found = picture.GetWidth() > 1 || picture.GetHeight() > 1;
            } else {
                CAnyPicDecoder decoder;
                decoder.MakeBmpFromFile(candidate.c_str(), &picture, 32);
                found = picture.GetWidth() > 0 && picture.GetHeight() > 0;
            }
        } catch (const CTextException&) {
            found = false;
        }
        if (found) in.texturePicture = candidate;
        // The first candidate that opens ends the search, even if it failed to decode.
        break;
    }
    auto texture = std::make_unique<TextureImage>();
    texture->width = texture->height = n;
    // 127 in each channel is the grey shown when no picture is found.
    texture->rgb.assign(std::size_t(n) * n * 3, 127);
    if (found) {
        // GetPixel below reads CPixel32 values, so the picture is made 32-bit first.
        if (picture.GetBitsPerPixel() != 32) {
            CWinBmp converted;
            converted.CreateCopy(picture, 32);
            picture = converted;
        }
        picture.ResizeBilinear(n, n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                CPixel32 p = picture.GetPixel(x, y);
                unsigned char* d = texture->rgb.data() + (std::size_t(y) * n + x) * 3;
                d[0] = p.GetR(), d[1] = p.GetG(), d[2] = p.GetB();
            }
    }
    // The top-left 4 x 4 pixels are always set to this colour, over a picture or over the grey.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            unsigned char* d = texture->rgb.data() + (std::size_t(y) * n + x) * 3;
            d[0] = 200, d[1] = 150, d[2] = 100;
        }
    // Without a head from BuildObjHead, the texture is built and then dropped.
    if (in.head) in.head->texture = std::move(texture);
}

// Reads, parses, builds the head and, when asked, the texture; any failure before the head is
// built returns false with reason.
bool LoadOBJFile(const std::string& path, bool withTexture, const svc::AppState& keywords, ObjImport& out,
                 std::string& reason) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, reason)) return false;
    if (!ParseObj(bytes, keywords, out, reason)) return false;
    BuildObjHead(out);
    if (withTexture) LoadObjTexture(path, out);
    return true;
}

}  // namespace files
