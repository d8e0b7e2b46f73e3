#include "model/morph.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "seams/app.h"
#include "seams/dialogs.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "framework/embedded_resources.h"
#include "framework/resources.h"
#include "model/head.h"

namespace {

std::map<int, std::string>& installed() {
    static std::map<int, std::string> m;
    return m;
}

// A plain decimal of at most 15 digits with a digit before its point
// ("-0.33695"), not followed by an exponent: the digits and the power of
// ten are exact doubles, so their quotient is the correctly rounded value
// from_chars gives. False (nothing moved) for any other number.
bool plainNumber(const char*& p, const char* end, double& out) {
    static const double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                  1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* q = p;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    std::uint64_t m = 0;
    int digits = 0, fraction = 0;
    bool point = false, before = false;
    for (; q < end; ++q) {
        const unsigned digit = unsigned(static_cast<unsigned char>(*q)) - '0';
        if (digit < 10) {
            if (++digits > 15) return false;
            m = m * 10 + digit;
            if (point)
                ++fraction;
            else
                before = true;
        } else if (*q == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!before || (q < end && (*q == 'e' || *q == 'E'))) return false;
    const double d = double(m) / tens[fraction];
    out = negative ? -d : d;
    p = q;
    return true;
}

// One number in the C locale's form, whatever the process locale.
bool number(const char*& p, const char* end, double& out) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p < end && *p == '+') ++p;
    if (plainNumber(p, end, out)) return true;
    auto r = std::from_chars(p, end, out);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
}

bool threeNumbers(const char* p, const char* end, vector3<double>& v) {
    return number(p, end, v.x) && number(p, end, v.y) && number(p, end, v.z);
}

// The lines of the text, each with three numbers, up to the first line
// that has fewer.
std::vector<vector3<double>> positionLines(std::string_view text) {
    std::vector<vector3<double>> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        size_t end = lf == std::string::npos ? text.size() : lf;
        vector3<double> v;
        if (!threeNumbers(text.data() + at, text.data() + end, v)) break;
        out.push_back(v);
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    return out;
}

// The position lines of each built-in age resource read so far, by its
// bytes: a built-in resource is part of the program, so its text is
// converted once (each template load reads it again). The resources laid
// over it in tests are not kept.
std::map<const unsigned char*, std::vector<vector3<double>>>& builtInLines() {
    static std::map<const unsigned char*, std::vector<vector3<double>>> kept;
    return kept;
}

bool embedded(std::span<const unsigned char> bytes) {
    std::size_t count = 0;
    const brv::EmbeddedResource* all = brv::EmbeddedResources(&count);
    return std::any_of(all, all + count, [&](const brv::EmbeddedResource& r) {
        return r.begin == bytes.data() && std::size_t(r.end - r.begin) == bytes.size();
    });
}

// The edit points follow the moved surface.
void convertEditPoints(head3& h) {
    for (int e = h.extrapoints.first(); e != -1; e = h.extrapoints.nextOf(e)) h.extrapoints[e].conversion();
}

}  // namespace

void installMorphResource(int number, std::string_view text) { installed()[number] = std::string(text); }
void resetMorphResources() {
    installed().clear();
    builtInLines().clear();
}

// The TEMPLATE resource of an age for a template head, 0 when none: every
// age of the full head; the age and weight offsets (80, 30) of the man and
// the woman.
int ageResource(int templateId, int age) {
    if (age != 0 && age != 10 && age != 20 && age != 30 && age != 80) return 0;
    if (templateId == 122) return 1220 + age / 10;
    if ((templateId == 101 || templateId == 102) && (age == 30 || age == 80)) return templateId * 10 + age / 10;
    return 0;
}

void read_age_morph(int age) {
    svc::FaceDocument* doc = svc::document();
    head3* h = actual_head3;
    if (!doc || !h) return;
    const int id = ageResource(doc->state().templateId, age);
    if (id == 0) return;
    std::vector<vector3<double>> read;
    const std::vector<vector3<double>>* lines = &read;
    auto it = installed().find(id);
    if (it != installed().end()) {
        read = positionLines(it->second);
    } else {
        std::span<const unsigned char> bytes = brv::ResourceBytes("TEMPLATE", id);
        if (!bytes.data()) return;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (embedded(bytes)) {
            auto [at, fresh] = builtInLines().try_emplace(bytes.data());
            if (fresh) at->second = positionLines(text);
            lines = &at->second;
        } else {
            read = positionLines(text);
        }
    }
    svc::progress().Step(5);
    const std::vector<vector3<double>>& list = *lines;
    if (int(list.size()) != h->vertices.count()) return;
    size_t k = 0;
    for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v), ++k) {
        vector3<double> target = list[k] * h->scale - h->offset;
        vertex& vx = h->vertices[v];
        if (age <= 20)
            vx.position = target;
        else if (age == 80)
            vx.age80 = target - vx.position;
        else
            vx.age30 = target - vx.position;
    }
    if (age <= 20) {
        h->Changed();
        convertEditPoints(*h);
    }
}

void read_DAZ_morph() {
    const svc::AppState& app = svc::app().state();
    head3* h = actual_head3;
    if (!h || app.dazMode == 0 || app.figureName == "Other") return;
    std::string path = fnd::daz3dfile(app.programFolder, app.dazMode);
    if (!fnd::IsFileExist(path.c_str())) return;
    std::ifstream in(brv::PosixPath(path), std::ios::binary);
    if (!in) return;
    std::vector<vector3<double>> list;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || line[0] != 'v' || line[1] != ' ') continue;
        vector3<double> v;
        if (!threeNumbers(line.data() + 2, line.data() + line.size(), v)) return;
        list.push_back(v);
    }
    if (int(list.size()) != h->vertices.count()) return;
    size_t k = 0;
    for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v), ++k)
        h->vertices[v].position = list[k] * h->scale - h->offset;
    h->Changed();
    convertEditPoints(*h);
}

void apply_reading_morphs() {
    const svc::AppState& app = svc::app().state();
    if (app.dazMode != 0) read_DAZ_morph();
    if (app.pictureEditor) {
        for (int age : {20, 80, 30}) read_age_morph(age);
        svc::FaceDocument* doc = svc::document();
        read_age_morph(doc && doc->state().age0 ? 0 : 10);
    } else if (svc::FaceDocument* doc = svc::document();
               doc && (doc->state().templateId == 101 || doc->state().templateId == 102)) {
        // The full work flow's man and woman keep their own shape and take
        // the offsets the model page's age and weight sliders move by.
        for (int age : {80, 30}) read_age_morph(age);
    }
}

namespace {
bool g_readingMorphs = false;
}

ReadingMorphs::ReadingMorphs() : previous_(g_readingMorphs) { g_readingMorphs = true; }
ReadingMorphs::~ReadingMorphs() { g_readingMorphs = previous_; }
bool ReadingMorphs::on() { return g_readingMorphs; }
