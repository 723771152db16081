// Fast in-place cosine and Fourier transforms: radix-2 kernels driven by angle recurrences.
//
// Conventions used throughout: "pair at p" is the complex number a[p] + i*a[p+1] (p counts
// doubles, so pairs start at even p). Angles travel only as (cosine, sine) pairs: from stage to
// stage by the double-angle step (1 - 2*wi^2, 2*wi*wr), within a stage by coupled recurrences
// that advance two interleaved twiddles with one multiplier each.
#include "numerics/cosine_transform.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace qv::numerics {
namespace {

constexpr bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// k holds the bit-reversed image of an even index j (in the bits of the full size) and is
// advanced to the image of j + step, where `top` is the reversed image of step: a carry that
// runs from the high bits downward.
inline int NextReversed(int k, int top) {
  int l = top;
  while (k >= l) {
    k -= l;
    l /= 2;
  }
  return k + l;
}

// The low 3 bits of x in reverse order.
constexpr int Reverse3(int x) { return ((x & 1) << 2) | (x & 2) | ((x >> 2) & 1); }

// BitReverse on `count` = 2^bits elements of `width` doubles each (1: doubles, 2: complex
// pairs), bits >= 7, in tiles that stay in the first-level cache. An index is split into its top
// 3 bits t, a middle part m and its low 3 bits u; its reverse is (rev u, rev m, rev t). So the 64
// elements with middle part m (8 runs of 8 neighbours, one run per t) trade places with the 64
// with middle part rev m, and each such pair of tiles is settled while its 16 runs are in
// cache, instead of every swap reaching into another part of the array. The middle parts walk
// in order, their reverses by a carry from the top bit downward.
template <int width>
void BitReverseTiled(int bits, double* a) {
  const int midBits = bits - 6;
  const int midCount = 1 << midBits;
  const int rowStride = 1 << (bits - 3);  // elements between the runs of one tile
  int mr = 0;                             // the reverse of m in midBits bits
  for (int m = 0; m < midCount; ++m) {
    if (m <= mr) {
      for (int t = 0; t < 8; ++t) {
        const int rowI = t * rowStride + m * 8;
        const int lowJ = mr * 8 + Reverse3(t);
        for (int u = 0; u < 8; ++u) {
          const int i = rowI + u;
          const int j = Reverse3(u) * rowStride + lowJ;
          if (m == mr && i >= j) continue;  // within one tile: each pair once
          for (int w = 0; w < width; ++w) std::swap(a[width * i + w], a[width * j + w]);
        }
      }
    }
    // mr becomes the reverse of m + 1: add 1 at the top bit, carrying downward.
    int l = midCount / 2;
    while (l > 0 && mr >= l) {
      mr -= l;
      l /= 2;
    }
    mr += l;
  }
}

// Arrays from this many doubles on are bit-reversed in tiles: above the size of the
// first-level data cache (32 KiB) the walk below would miss the cache on nearly every swap.
constexpr int kTiledBitReverseDoubles = 4096;

// Separates the spectra of the even and odd samples packed in one complex transform: with
// q = n - p, the difference of the pair at p and the conjugate of the pair at q, rotated by
// (c, s), is taken from p and given (conjugated) to q. (c, s) = ((1 - sin(phi))/2, cos(phi)/2)
// for the frequency phi = 2*pi*(p/2)/n.
inline void FixUp(double* a, int n, int p, double c, double s) {
  const int q = n - p;
  const double xr = a[p] - a[q];
  const double xi = a[q + 1] + a[p + 1];
  const double yr = c * xr - s * xi;
  const double yi = c * xi + s * xr;
  a[p] -= yr;
  a[p + 1] -= yi;
  a[q] += yr;
  a[q + 1] -= yi;
}

// One complex pair (re, im) as a two-lane vector (a GCC and Clang extension). Each lane
// operation is the scalar IEEE operation on that lane, so the vector kernels below produce
// the scalar formulas' results bit for bit: x - y and x + (-y) are the same operation, and
// (-w)*x = -(w*x) exactly.
typedef double Pair __attribute__((vector_size(16)));

inline Pair LoadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StorePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// Swaps the complex pairs starting at p and q.
inline void SwapPairs(double* a, int p, int q) {
  const Pair x = LoadPair(a + p);
  StorePair(a + p, LoadPair(a + q));
  StorePair(a + q, x);
}

// A twiddle (wr, wi) spread for Rotate: (wr, wr) and (-wi, wi).
struct Twiddle {
  Pair re;
  Pair im;
};

inline Twiddle MakeTwiddle(double wr, double wi) { return {Pair{wr, wr}, Pair{-wi, wi}}; }

// (x.re, x.im) * (wr + i*wi) = (wr*x.re - wi*x.im, wr*x.im + wi*x.re).
inline Pair Rotate(Pair x, Twiddle w) { return w.re * x + w.im * Pair{x[1], x[0]}; }

// The decimation-in-frequency butterfly on the pairs at p and q = p + l:
// A[p] = A[p] + A[q]; A[q] = (A[p] - A[q]) * (wr + i*wi), both from the values before.
inline void ButterflyPairs(double* a, int p, int q, Twiddle w) {
  const Pair x = LoadPair(a + p);
  const Pair y = LoadPair(a + q);
  StorePair(a + p, x + y);
  StorePair(a + q, Rotate(x - y, w));
}

// The twiddle of the first butterfly of every block: (1, 0), multiplied out like any other so
// that signed zeros come out as the general formula gives them.
const Twiddle kUnitTwiddle = {Pair{1, 1}, Pair{-0.0, 0.0}};

// One radix-2 stage on the c doubles at a, in blocks of m > 8 doubles (c a multiple of m).
// (wr, wi) enters as the half-angle of the stage's fundamental twiddle exp(+i*theta),
// theta = 4*pi/m, and leaves as that fundamental, which is the next stage's half-angle.
// Within a stage the twiddles follow one recurrence from (1, 0); running it again for another
// group of blocks gives the very same values, which is what lets the caller process the array
// block by block while it stays in cache.
inline void Stage(double* a, int c, int m, double& wr, double& wi) {
  const int l = m / 2;
  double wdr = 1 - 2 * wi * wi;
  double wdi = 2 * wi * wr;
  const double ss = 2 * wdi;  // 2*sin(theta)
  wr = wdr;
  wi = wdi;
  double wkr = 1;
  double wki = 0;
  // Twiddles exp(i*2t*theta) and exp(i*(2t+1)*theta) for the value pairs at offsets 4t and
  // 4t+2 inside a block.
  {
    const Twiddle odd = MakeTwiddle(wdr, wdi);
    for (int j = 0; j <= c - m; j += m) {
      ButterflyPairs(a, j, j + l, kUnitTwiddle);
      ButterflyPairs(a, j + 2, j + 2 + l, odd);
    }
  }
  for (int k = 4; k <= l - 4; k += 4) {
    // w(t+1) = w(t-1) + 2i*sin(theta)*w(t), alternately on the even and the odd twiddle.
    wkr -= ss * wdi;
    wki += ss * wdr;
    wdr -= ss * wki;
    wdi += ss * wkr;
    const Twiddle even = MakeTwiddle(wkr, wki);
    const Twiddle odd = MakeTwiddle(wdr, wdi);
    for (int j = k; j <= c - m + k; j += m) {
      ButterflyPairs(a, j, j + l, even);
      ButterflyPairs(a, j + 2, j + 2 + l, odd);
    }
  }
}

// Every stage from block size m down to the two-point one on the c doubles at a, the stage
// loop outside and the twiddle loop outside the block loop; meant for c small enough to stay in
// the first-level cache. The last two stages (m = 8, then 4) run fused, four pairs in registers.
void StagesBreadthFirst(double* a, int c, int m, double wr, double wi) {
  while (m > 8) {
    Stage(a, c, m, wr, wi);
    m /= 2;
  }
  if (m == 8) {
    // Stage 8: pairs (0, 2) with twiddle 1, (1, 3) with the stage's fundamental; stage 4:
    // pairs (0, 1) and (2, 3), twiddle 1.
    const Twiddle odd = MakeTwiddle(1 - 2 * wi * wi, 2 * wi * wr);
    for (int j = 0; j <= c - 8; j += 8) {
      const Pair p0 = LoadPair(a + j);
      const Pair p1 = LoadPair(a + j + 2);
      const Pair p2 = LoadPair(a + j + 4);
      const Pair p3 = LoadPair(a + j + 6);
      const Pair q0 = p0 + p2;
      const Pair q2 = Rotate(p0 - p2, kUnitTwiddle);
      const Pair q1 = p1 + p3;
      const Pair q3 = Rotate(p1 - p3, odd);
      StorePair(a + j, q0 + q1);
      StorePair(a + j + 2, Rotate(q0 - q1, kUnitTwiddle));
      StorePair(a + j + 4, q2 + q3);
      StorePair(a + j + 6, Rotate(q2 - q3, kUnitTwiddle));
    }
  } else {
    // m == 4: two-point transforms only.
    for (int j = 0; j <= c - 4; j += 4) ButterflyPairs(a, j, j + 2, kUnitTwiddle);
  }
}

// Doubles per chunk that StagesBreadthFirst finishes at once: 16 KiB, inside any first-level
// data cache.
constexpr int kChunkDoubles = 2048;

// All stages of the transform of the m doubles at a, depth first: a block larger than a chunk
// gets its own stage, then each half is finished before the other is touched, so every level
// below the cache size works in cache and the recurrence restarts once per block.
void StagesDepthFirst(double* a, int m, double wr, double wi) {
  if (m <= kChunkDoubles) {
    StagesBreadthFirst(a, m, m, wr, wi);
    return;
  }
  Stage(a, m, m, wr, wi);
  StagesDepthFirst(a, m / 2, wr, wi);
  StagesDepthFirst(a + m / 2, m / 2, wr, wi);
}

}  // namespace

void BitReverse(int n, double* a) {
  assert(IsPowerOfTwo(n) && "BitReverse needs a power of two");
  if (n <= 2) return;
  if (n >= kTiledBitReverseDoubles) {
    BitReverseTiled<1>(__builtin_ctz(static_cast<unsigned>(n)), a);
    return;
  }
  const int q = n / 4;
  const int h = n / 2;
  int k = 0;
  // j walks the even indices of the lower half, k = rev(j) is then even and below h too.
  // rev(j + 1) = h + k, and the mirror images n-1-j, n-1-k are reversed images of each other, so
  // each iteration settles the pairs {j, k} (once, from its smaller end), {j+1, h+k} and, from
  // the larger end, {n-1-j, n-1-k}.
  for (int j = 0; j <= h - 2; j += 2) {
    if (j < k) {
      std::swap(a[j], a[k]);
    } else if (j > k) {
      std::swap(a[n - 1 - j], a[n - 1 - k]);
    }
    std::swap(a[j + 1], a[h + k]);
    k = NextReversed(k, q);
  }
}

void BitReversePairs(int n, double* a) {
  assert(IsPowerOfTwo(n) && n >= 4 && "BitReversePairs needs a power of two, at least 4");
  if (n >= kTiledBitReverseDoubles) {
    BitReverseTiled<2>(__builtin_ctz(static_cast<unsigned>(n / 2)), a);
    return;
  }
  const int q = n / 4;
  const int h = n / 2;
  int k = 0;
  // The walk of BitReverse with indices counting doubles and pairs two doubles wide.
  for (int j = 0; j <= h - 4; j += 4) {
    if (j < k) {
      SwapPairs(a, j, k);
    } else if (j > k) {
      SwapPairs(a, n - 2 - j, n - 2 - k);
    }
    SwapPairs(a, j + 2, h + k);
    k = NextReversed(k, q);
  }
}

void ComplexDft(int n, double wr, double wi, double* a) {
  assert(IsPowerOfTwo(n) && n >= 4 && "ComplexDft needs a power of two, at least 4");
  StagesDepthFirst(a, n, wr, wi);
  if (n > 4) BitReversePairs(n, a);
}

void RealDft(int n, double wr, double wi, double* a) {
  assert(IsPowerOfTwo(n) && n >= 2 && "RealDft needs a power of two, at least 2");
  if (n <= 4) {
    if (n == 4) {
      const double a0 = a[0];
      const double a1 = a[1];
      a[0] = a0 + a[2];
      a[1] = a1 + a[3];
      a[2] = a0 - a[2];
      a[3] = a1 - a[3];
    }
    const double a0 = a[0];
    a[0] = a0 + a[1];
    a[1] = a0 - a[1];
    return;
  }
  // (c1, s1) belongs to frequency n/4 - 1 and (c2, s2) = (0, 0) to frequency n/4 (see FixUp);
  // each advances by two frequencies with the multiplier ss = 2*sin(2*pi/n), leapfrogging.
  double c1 = wi * wi;
  double s1 = wr * wi;
  double c2 = 0;
  double s2 = 0;
  const double ss = 4 * wr * wi;
  // The n reals as n/2 complex values (even samples real, odd imaginary).
  ComplexDft(n, 1 - 2 * wi * wi, 2 * wr * wi, a);
  const double a0 = a[0];
  a[0] = a0 + a[1];
  a[1] = a0 - a[1];
  // Post-process from the middle outward.
  for (int k = n / 2 - 4; k >= 4; k -= 4) {
    FixUp(a, n, k + 2, c1, s1);
    c2 += ss * s1;
    s2 += ss * (0.5 - c1);
    FixUp(a, n, k, c2, s2);
    c1 += ss * s2;
    s1 += ss * (0.5 - c2);
  }
  FixUp(a, n, 2, c1, s1);
}

void DctIII(int n, double wr, double wi, double* a) {
  assert(IsPowerOfTwo(n) && n >= 2 && "DctIII needs a power of two, at least 2");
  if (n == 2) {
    const double xr = 0.5 * (wr + wi) * a[1];  // cos(pi/4)*a[1]
    const double a0 = a[0];
    a[0] = a0 + xr;
    a[1] = a0 - xr;
    return;
  }
  // Pre-rotation of the mirrored entries (j, n-j) by half-angles: (wkr, wki) and (wdr, wdi)
  // are the even and odd members of one sequence of rotations, half-scaled, advanced in turn
  // by ss = 2*sin(pi/(2n)).
  const int m = n / 2;
  double wkr = 0.5;
  double wki = 0.5;
  double wdr = 0.5 * (wr - wi);
  double wdi = 0.5 * (wr + wi);
  const double ss = 2 * wi;
  int j = 1;
  for (; j <= m - 3; j += 2) {
    int k = n - j;
    double xj = a[j];
    double xk = a[k];
    a[j] = wdr * xj + wdi * xk;
    a[k] = wdi * xj - wdr * xk;
    wkr -= ss * wdi;
    wki += ss * wdr;
    xj = a[j + 1];
    xk = a[k - 1];
    a[j + 1] = wkr * xj + wki * xk;
    a[k - 1] = wki * xj - wkr * xk;
    wdr -= ss * wki;
    wdi += ss * wkr;
  }
  {
    // j = m - 1 here.
    const int k = n - j;
    const double xj = a[j];
    const double xk = a[k];
    a[j] = wdr * xj + wdi * xk;
    a[k] = wdi * xj - wdr * xk;
  }
  a[m] *= wki + ss * wdr;
  RealDft(n, 1 - ss * wi, ss * wr, a);
  // Unpack the spectrum into cosine coefficients: neighbouring sums and differences.
  const double xr = a[1];
  for (int k = 2; k <= n - 2; k += 2) {
    a[k - 1] = a[k] - a[k + 1];
    a[k] += a[k + 1];
  }
  a[n - 1] = xr;
}

void DctI(int n, double wr, double wi, double* a) {
  assert(IsPowerOfTwo(n) && n >= 2 && "DctI needs a power of two, at least 2");
  // Split into the odd part (differences, left in the lower half) and the even part (sums,
  // upper half). Each level solves its odd part with DctIII on a[0..m-1] and halves the even
  // part, whose top entry is carried in `an`.
  int m = n / 2;
  for (int j = 0; j < m; ++j) {
    const int k = n - j;
    const double xj = a[j];
    a[j] = xj - a[k];
    a[k] = xj + a[k];
  }
  double an = a[n];
  while (m >= 2) {
    DctIII(m, wr, wi, a);
    const double wrPrev = wr;
    wr = 1 - 2 * wi * wi;
    wi = 2 * wi * wrPrev;
    BitReverse(m, a);
    const int mh = m / 2;
    double xi = a[m];
    a[m] = a[0];
    a[0] = an - xi;
    an += xi;
    for (int j = 1; j < mh; ++j) {
      const int k = m - j;
      const double xr = a[m + k];
      xi = a[m + j];
      a[m + j] = a[j];
      a[m + k] = a[k];
      a[j] = xr - xi;
      a[k] = xr + xi;
    }
    std::swap(a[mh], a[m + mh]);
    m = mh;
  }
  const double xi = a[1];
  a[1] = a[0];
  a[0] = an + xi;
  a[n] = an - xi;
  BitReverse(n, a);
}

}  // namespace qv::numerics
