// Frame samples: sampling the evaluated scene, and tracks.csv rows written with std::to_chars.
#include "tools/qvhost/export/frame_samples.h"

#include <charconv>
#include <cmath>

#include "host/mojo/camera.h"
#include "host/mojo/object.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/scene/scene.h"

std::vector<TrackedObject> TrackedObjectsOf(Scene& scene) {
  std::vector<TrackedObject> tracked;
  const std::vector<Plugged*>& objects = scene.Objects();
  for (std::size_t i = 0; i < objects.size(); ++i) {
    auto* object = dynamic_cast<Object*>(objects[i]);
    if (object == nullptr) continue;
    tracked.push_back({object->ObjectName, object->GetTypeName(),
                       dynamic_cast<Camera*>(object) != nullptr, static_cast<int>(i)});
  }
  return tracked;
}

void SampleObjects(Scene& scene, const std::vector<TrackedObject>& objects,
                   std::vector<ObjectSample>& row) {
  row.resize(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const TrackedObject& tracked = objects[i];
    // Tracked objects are host Objects and cameras by construction.
    auto* object =
        static_cast<Object*>(scene.Objects()[static_cast<std::size_t>(tracked.SceneIndex)]);
    ObjectSample& s = row[i];
    s.Transform = object->ObjectMatrix;
    if (tracked.IsCamera) {
      auto* camera = static_cast<Camera*>(object);
      s.View = camera->ViewDirection;
      s.Up = camera->Up;
      s.FieldOfViewDegrees = camera->FieldOfViewDegrees;
    }
  }
}

bool IsFinite(const ObjectSample& sample, bool camera) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!std::isfinite(sample.Transform.m[r][c])) return false;
    }
  }
  if (!camera) return true;
  for (double v :
       {sample.View.x, sample.View.y, sample.View.z, sample.Up.x, sample.Up.y, sample.Up.z}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

namespace {

// ",<number>", the shortest text that reads back to the same double.
void AppendNumber(std::string& out, double v) {
  char buffer[32];
  buffer[0] = ',';
  const auto result = std::to_chars(buffer + 1, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

void AppendVector(std::string& out, const Vec3d& v) {
  AppendNumber(out, v.x);
  AppendNumber(out, v.y);
  AppendNumber(out, v.z);
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
void AppendText(std::string& out, const std::string& text) {
  out += ',';
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string TracksCsvHeader() {
  return "frame,time,name,type,position_x,position_y,position_z,"
         "x_axis_x,x_axis_y,x_axis_z,y_axis_x,y_axis_y,y_axis_z,z_axis_x,z_axis_y,z_axis_z,"
         "view_x,view_y,view_z,up_x,up_y,up_z\n";
}

std::string TracksCsvNameFields(const TrackedObject& tracked) {
  std::string fields;
  AppendText(fields, tracked.Name);
  AppendText(fields, tracked.TypeName);
  return fields;
}

void AppendTracksRows(std::string& out, int frame, double seconds,
                      const std::vector<TrackedObject>& objects,
                      const std::vector<ObjectSample>& row,
                      const std::vector<std::string>* nameFields) {
  // The frame and time open every row of the frame: formatted once.
  char lead[64];
  char* end = std::to_chars(lead, lead + 24, frame).ptr;
  *end++ = ',';
  end = std::to_chars(end, lead + sizeof lead, seconds).ptr;
  const std::string_view leadText(lead, static_cast<std::size_t>(end - lead));
  for (std::size_t o = 0; o < objects.size(); ++o) {
    const TrackedObject& tracked = objects[o];
    const ObjectSample& s = row[o];
    out += leadText;
    if (nameFields != nullptr) {
      out += (*nameFields)[o];
    } else {
      AppendText(out, tracked.Name);
      AppendText(out, tracked.TypeName);
    }
    AppendVector(out, s.Transform.Row(3));
    for (int r = 0; r < 3; ++r) AppendVector(out, s.Transform.Row(r));
    if (tracked.IsCamera) {
      AppendVector(out, s.View);
      AppendVector(out, s.Up);
    } else {
      out += ",,,,,,";
    }
    out += '\n';
  }
}

bool TracksCsvWriter::WriteHeader(std::string* error) {
  return file_.Write(TracksCsvHeader(), error);
}

bool TracksCsvWriter::WriteFrame(int frame, double seconds,
                                 const std::vector<TrackedObject>& objects,
                                 const std::vector<ObjectSample>& row, std::string* error) {
  // The name and type fields (quoted where needed) are the same every frame.
  if (nameFields_.size() != objects.size()) {
    nameFields_.clear();
    for (const TrackedObject& tracked : objects) nameFields_.push_back(TracksCsvNameFields(tracked));
  }
  rows_.clear();
  AppendTracksRows(rows_, frame, seconds, objects, row, &nameFields_);
  return file_.Write(rows_, error);
}
