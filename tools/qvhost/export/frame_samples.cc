// FrameSamples: sampling the evaluated scene and writing tracks.csv.
#include "tools/qvhost/export/frame_samples.h"

#include <cmath>
#include <cstdio>

#include "host/mojo/camera.h"
#include "host/mojo/object.h"
#include "tools/qvhost/scene/scene.h"

FrameSamples TrackedObjectsOf(Scene& scene) {
  FrameSamples samples;
  const std::vector<Plugged*>& objects = scene.Objects();
  for (std::size_t i = 0; i < objects.size(); ++i) {
    auto* object = dynamic_cast<Object*>(objects[i]);
    if (object == nullptr) continue;
    samples.Objects.push_back({object->ObjectName, object->GetTypeName(),
                               dynamic_cast<Camera*>(object) != nullptr, static_cast<int>(i)});
  }
  return samples;
}

void SampleFrame(Scene& scene, int frame, FrameSamples& samples) {
  scene.EvaluateFrame(frame);
  std::vector<ObjectSample> row;
  row.reserve(samples.Objects.size());
  for (const TrackedObject& tracked : samples.Objects) {
    auto* object =
        dynamic_cast<Object*>(scene.Objects()[static_cast<std::size_t>(tracked.SceneIndex)]);
    ObjectSample s;
    s.Transform = object->ObjectMatrix;
    if (auto* camera = dynamic_cast<Camera*>(object)) {
      s.View = camera->ViewDirection;
      s.Up = camera->Up;
      s.FieldOfViewDegrees = camera->FieldOfViewDegrees;
    }
    row.push_back(s);
  }
  samples.Frames.push_back(frame);
  samples.Times.push_back(scene.FrameTime(frame));
  samples.Samples.push_back(std::move(row));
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

void AppendNumber(std::string& out, double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  out += ',';
  out += buffer;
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

std::string TracksCsv(const FrameSamples& samples) {
  std::string out = TracksCsvHeader();
  for (std::size_t f = 0; f < samples.Frames.size(); ++f) {
    for (std::size_t o = 0; o < samples.Objects.size(); ++o) {
      const TrackedObject& tracked = samples.Objects[o];
      const ObjectSample& s = samples.Samples[f][o];
      out += std::to_string(samples.Frames[f]);
      AppendNumber(out, samples.Times[f]);
      AppendText(out, tracked.Name);
      AppendText(out, tracked.TypeName);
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
  return out;
}
