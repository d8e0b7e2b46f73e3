/*
 * Orthonormalises equation rows, then moves a point onto all of those equations; GRAM must fill b
 * from the same a before min_distance_step reads it, and rows and columns run from 1.
 */
#include "foundation/gram.h"

#include <cmath>

namespace fnd {

double GRAM(long count, long n, RowTable a, RowTable b) {
    for (long i = 1; i <= n; ++i) {
        for (long j = 1; j <= count; ++j) b[i][j] = a[i][j];
        for (long k = 1; k < i; ++k) {
            double d = 0;
            for (long j = 1; j <= count; ++j) d += a[i][j] * b[k][j];
            for (long j = 1; j <= count; ++j) b[i][j] -= d * b[k][j];
        }
        double norm = 0;
        for (long j = 1; j <= count; ++j) norm += b[i][j] * b[i][j];
        norm = std::sqrt(norm);
        if (norm < 1e-15) return -1;
        for (long j = 1; j <= count; ++j) b[i][j] /= norm;
    }
    return 1;
}

double min_distance_step(long count, long n, RowTable a, RowTable b, double* x, const double* s) {
    double sum = 0;
    for (long i = 1; i <= n; ++i) {
        double ax = 0, ab = 0;
        for (long j = 1; j <= count; ++j) {
            ax += a[i][j] * x[j];
            ab += a[i][j] * b[i][j];
        }
        if (std::fabs(ab) < 1e-15) return -1;
        // As b_i is orthogonal to b_1..b_{i-1}, which span a_1..a_{i-1}, each step leaves the
        // earlier equations holding, so one sweep satisfies all n.
        double lambda = (s[i] - ax) / ab;
        for (long j = 1; j <= count; ++j) x[j] += lambda * b[i][j];
        sum += lambda * lambda;
    }
    return sum;
}

}  // namespace fnd
