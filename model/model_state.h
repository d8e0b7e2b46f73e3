#pragma once
// The model's process-wide state in one place: the current heads, what a read
// in progress consults, and what the last edit left for its caller.
// resetModelState (head.h) puts every one of them back to its start value.

#include "foundation/chain.h"

class vertex;
class head2;
class head3;
struct StoredNumbers;
struct HeadTapes;

// The current containers (null while none).
inline head3* actual_head3 = nullptr;
inline head2* actual_head2 = nullptr;

// Version of the head file being read; the element readers consult it.
inline int head3Version = 3;

// The PHS layouts of vertices and triangles (set while a PHS file is read).
inline bool readFromPHS = false;

// Where the lines of the head or set being read leave their points' numbers.
inline StoredNumbers* readingNumbers = nullptr;

// The tapes of the head being read (null: the text is read).
inline HeadTapes* readingTapes = nullptr;

// The vertex that the last MakeFix produced.
inline fnd::Index<vertex> last_fixed_vertex_index = -1;
