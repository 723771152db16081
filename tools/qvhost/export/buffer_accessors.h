// SPDX-License-Identifier: Apache-2.0
// BufferAccessors: the typed arrays of a binary buffer file and the byte ranges they lie in; uses
// files/.
//
// A buffer holds arrays of numbers; a format that points into it needs, for
// each array, the bytes it lies in (a view: offset and length) and how to
// read them (an accessor: the component kind, the number of elements, the
// components per element and, where stated, each component's least and
// greatest value). This keeps both lists, in the order the arrays were
// given, for arrays already in the file (the tracks a TrackWriter put
// there) and for arrays it appends itself (meshes). How the lists are
// written out is the format's (glTF's "accessors" and "bufferViews").
//
// Appended arrays start on a 4-byte boundary (as 32-bit floats need); the
// bytes skipped before one are left as the file has them (zeros where it
// was extended).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::qvhost {

class OutputFile;

enum class ComponentKind { kFloat32, kUint16 };
// What a view holds, for formats that tell their readers (glTF's targets).
enum class ViewUse { kAny, kVertices, kIndices };
// Whether an appended array's accessor states its components' bounds
// (glTF requires them for positions).
enum class Bounds { kOmitted, kStated };

struct BufferView {
  std::uint64_t Offset = 0;  // bytes from the buffer's start
  std::uint64_t Length = 0;  // bytes
  ViewUse Use = ViewUse::kAny;
};

struct Accessor {
  int View = 0;
  ComponentKind Kind = ComponentKind::kFloat32;
  std::uint64_t Count = 0;  // elements
  int Components = 1;       // per element: 1 a scalar, 3 a vector, 4 a quaternion
  // Per component when stated, empty otherwise.
  std::vector<double> Min;
  std::vector<double> Max;
};

class BufferAccessors {
 public:
  // Appends into `file` (which must outlive this) from byte `end` on.
  BufferAccessors(OutputFile& file, std::uint64_t end) : file_(file), end_(end) {}

  // An array of `count` elements of `components` floats already in the
  // buffer at `offset`, in a view of its own; `min` and `max` its bounds
  // per component, or empty. Returns the accessor's index.
  int Floats(std::uint64_t offset, std::uint64_t count, int components,
             std::vector<double> min = {}, std::vector<double> max = {});
  // Appends `values`, elements of `components` floats, in a view of vertex
  // data. Returns the accessor's index, or -1 with a message when the write
  // fails.
  int AppendFloats(const std::vector<float>& values, int components, Bounds bounds,
                   std::string* error);
  // Appends `values`, scalar indices, in a view of index data; as AppendFloats.
  int AppendIndices(const std::vector<std::uint16_t>& values, std::string* error);

  const std::vector<Accessor>& Accessors() const { return accessors_; }
  const std::vector<BufferView>& Views() const { return views_; }
  // The end of the last array appended (or the start, before any).
  std::uint64_t End() const { return end_; }

 private:
  // Writes `bytes` at the next 4-byte boundary; the new view's index, or -1.
  int AppendView(const void* data, std::size_t bytes, ViewUse use, std::string* error);

  OutputFile& file_;
  std::uint64_t end_;
  std::vector<Accessor> accessors_;
  std::vector<BufferView> views_;
};

}  // namespace qv::qvhost
