#pragma once
// The head's texture on its way to GL, through the interface in use
// (glx::current()).

// Every texture upload goes through here: a square texture wider than 512
// pixels is uploaded as the current head's 512 x 512 reduction (block means).
void pmTexImage2D(unsigned long target, long level, long internalFormat, long width, long height, long border,
                  unsigned long format, unsigned long type, const void* pixels);
