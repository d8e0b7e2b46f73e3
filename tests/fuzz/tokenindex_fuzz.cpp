// The token index of a text block: a stream that takes its tokens from it
// reads what a stream over the bytes alone reads (values, failures, places,
// last characters). Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/filetb.h"

namespace {

// The reads the first byte picks, as text: value, state and place after each.
std::string script(fnd::fileTB &f, int kind)
{
	std::string out;
	auto state = [&](const std::string &what) {
		out += what + " " + std::to_string(f.good()) + " " + std::to_string(f.remaining()) + " " +
		       std::to_string(fnd::fileTB::c) + "\n";
	};
	for (int k = 0; k < 4096 && f.good(); ++k) {
		switch ((kind + k * (kind >> 2)) & 3) {
		case 0: {
			int v = 0;
			f >> v;
			state(f.good() ? std::to_string(v) : "-");
			break;
		}
		case 1: {
			float v = 0;
			f >> v;
			uint32_t bits = 0;
			std::memcpy(&bits, &v, sizeof bits);
			state(f.good() ? std::to_string(bits) : "-");
			break;
		}
		case 2: {
			const int found = f.get();
			state(std::to_string(found) + " " + fnd::fileTB::item);
			if (!found) return out;
			break;
		}
		default: {
			char text[32] = "";
			f >> text;
			state(text);
			break;
		}
		}
	}
	return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	const int kind = data[0];
	const std::vector<unsigned char> block(data + 1, data + size);
	const fnd::TokenIndex index(block.data(), block.size());
	fnd::fileTB plain, indexed;
	plain.open(block.data(), block.size());
	indexed.open(block.data(), block.size(), &index);
	fnd::fileTB::c = 0;
	const std::string a = script(plain, kind);
	fnd::fileTB::c = 0;
	const std::string b = script(indexed, kind);
	if (a != b) {
		std::fprintf(stderr, "indexed reads differ:\n%s---\n%s", a.c_str(), b.c_str());
		std::abort();
	}
	return 0;
}
