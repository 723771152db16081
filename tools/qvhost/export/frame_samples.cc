// SPDX-License-Identifier: Apache-2.0
// Frame samples: sampling the evaluated scene, and tracks.csv rows formatted in place.
#include "tools/qvhost/export/frame_samples.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "host/mojo/camera.h"
#include "host/mojo/object.h"
#include "tools/qvhost/export/geo_sample.h"
#include "tools/qvhost/export/number_text.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost {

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
  // v * 0 is 0 for every finite v and NaN for infinities and NaNs, so the
  // sum is NaN exactly when a number is not finite: no branch per number.
  double zero = 0.0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) zero += sample.Transform.m[r][c] * 0.0;
  }
  if (camera) {
    for (double v :
         {sample.View.x, sample.View.y, sample.View.z, sample.Up.x, sample.Up.y, sample.Up.z}) {
      zero += v * 0.0;
    }
  }
  return zero == 0.0;
}

namespace {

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
         "view_x,view_y,view_z,up_x,up_y,up_z,"
         "longitude,latitude,height,heading,pitch,roll\n";
}

std::string TracksCsvNameFields(const TrackedObject& tracked) {
  std::string fields;
  AppendText(fields, tracked.Name);
  AppendText(fields, tracked.TypeName);
  return fields;
}

std::vector<std::string> TracksCsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

namespace {

// The most a row's numbers take: 24 fields of a comma and at most
// kShortestDoubleChars characters, the empty camera and geographic fields, the line break,
// and the room WriteShortest may use past the text of the last number.
constexpr std::size_t kRowNumberBytes = 24 * (1 + kShortestDoubleChars) + 8 + kShortestDoubleRoom;

// "frame,time" opening every row of a frame, at `lead` (room for 64).
std::size_t FormatLead(char* lead, int frame, double seconds) {
  char* end = std::to_chars(lead, lead + 24, frame).ptr;
  *end++ = ',';
  end = WriteShortest(end, seconds);
  return static_cast<std::size_t>(end - lead);
}

// One row at p (room for the lead, the names and kRowNumberBytes); returns its end. Heights
// are over the sea `seaRadius` from the planet centre.
char* FormatRow(char* p, const char* lead, std::size_t leadLength, const std::string& names,
                const ObjectSample& s, bool camera, double seaRadius, ShortestTexts& texts) {
  p = std::copy_n(lead, leadLength, p);
  p = std::copy_n(names.data(), names.size(), p);
  auto number = [&p, &texts](double v) {
    *p++ = ',';
    p = texts.Write(p, v);
  };
  for (int c = 0; c < 3; ++c) number(s.Transform.m[3][c]);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) number(s.Transform.m[r][c]);
  }
  if (camera) {
    for (double v : {s.View.x, s.View.y, s.View.z, s.Up.x, s.Up.y, s.Up.z}) number(v);
  } else {
    p = std::fill_n(p, 6, ',');
  }
  // The planet's longitude, latitude and height above the sea, then heading, pitch and roll;
  // empty where they have no value (the planet centre, a degenerate attitude).
  const GeoSample g = GeoSampleOf(s, camera, seaRadius);
  if (g.Place.HasPlace) {
    number(g.Place.Planet.LongitudeDegrees);
    number(g.Place.Planet.LatitudeDegrees);
    number(g.Place.Planet.HeightMetres);
  } else {
    p = std::fill_n(p, 3, ',');
  }
  if (g.HasTrackAngles()) {
    number(g.Angles.HeadingDegrees);
    number(g.Angles.PitchDegrees);
    number(g.Angles.RollDegrees);
  } else {
    p = std::fill_n(p, 3, ',');
  }
  *p++ = '\n';
  return p;
}

}  // namespace

void AppendTracksRows(std::string& out, int frame, double seconds,
                      const std::vector<TrackedObject>& objects,
                      const std::vector<ObjectSample>& row, double seaRadiusMetres,
                      const std::vector<std::string>* nameFields) {
  char lead[64];
  const std::size_t leadLength = FormatLead(lead, frame, seconds);
  std::vector<std::string> ownFields;
  if (nameFields == nullptr) {
    for (const TrackedObject& tracked : objects) ownFields.push_back(TracksCsvNameFields(tracked));
    nameFields = &ownFields;
  }
  // Written straight into the string, within a bound made first.
  std::size_t bound = 0;
  for (std::size_t o = 0; o < objects.size(); ++o) {
    bound += leadLength + (*nameFields)[o].size() + kRowNumberBytes;
  }
  const std::size_t start = out.size();
  out.resize(start + bound);
  char* p = out.data() + start;
  auto texts = std::make_unique<ShortestTexts>();
  for (std::size_t o = 0; o < objects.size(); ++o) {
    p = FormatRow(p, lead, leadLength, (*nameFields)[o], row[o], objects[o].IsCamera,
                  seaRadiusMetres, *texts);
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

TracksCsvWriter::TracksCsvWriter(OutputFile& file, double seaRadiusMetres)
    : file_(file), seaRadius_(seaRadiusMetres), texts_(std::make_unique<ShortestTexts>()) {}

TracksCsvWriter::~TracksCsvWriter() = default;

bool TracksCsvWriter::WriteHeader(std::string* error) {
  return file_.Write(TracksCsvHeader(), error);
}

bool TracksCsvWriter::WriteFrame(int frame, double seconds,
                                 const std::vector<TrackedObject>& objects,
                                 const std::vector<ObjectSample>& row, std::string* error) {
  // The name and type fields (quoted where needed) are the same every frame.
  if (nameFields_.size() != objects.size()) {
    nameFields_.clear();
    for (const TrackedObject& tracked : objects)
      nameFields_.push_back(TracksCsvNameFields(tracked));
  }
  char lead[64];
  const std::size_t leadLength = FormatLead(lead, frame, seconds);
  // Each row formatted in place at the end of the file's buffer.
  for (std::size_t o = 0; o < objects.size(); ++o) {
    const std::string& names = nameFields_[o];
    char* p = file_.AppendSpace(leadLength + names.size() + kRowNumberBytes, error);
    if (p == nullptr) return false;
    file_.Appended(
        FormatRow(p, lead, leadLength, names, row[o], objects[o].IsCamera, seaRadius_, *texts_));
  }
  return true;
}

}  // namespace qv::qvhost
