#pragma once
// The row tables of the camera search and their Gram-Schmidt and projection
// steps.

namespace fnd {

// Row tables of the camera search: rows of 1001 doubles, rows and columns
// counted from 1.
constexpr int kRowLength = 1001;
using RowTable = double[][kRowLength];

// Gram-Schmidt of rows 1..n of a into b; 1, or -1 on a vanishing norm.
double GRAM(long count, long n, RowTable a, RowTable b);

// One sweep moving x (1..count) onto each equation a_i . x = s_i (i = 1..n)
// along b_i; the sum of the squared steps, or -1 when a row is degenerate.
double min_distance_step(long count, long n, RowTable a, RowTable b, double* x, const double* s);

}  // namespace fnd
