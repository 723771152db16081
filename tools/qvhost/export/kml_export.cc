// SPDX-License-Identifier: Apache-2.0
// tour.kml: the document, tours and tracks laid out, then each frame's steps and entries in
// their slots.
#include "tools/qvhost/export/kml_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tools/qvhost/export/number_text.h"
#include "tools/qvhost/export/slotted_text.h"
#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

namespace {

// The longest <when> text: "YYYY-MM-DDThh:mm:ss.ffffffZ".
constexpr std::size_t kWhenChars = 27;

// Users of the file read this, and it states the signs and the tilt that AddFrame writes, so a
// change of convention there must be made here too. Begin passes it through Xml, so it is kept
// here as plain text.
constexpr const char* kDescription =
    "Written by qvhost. Longitude, latitude and altitude over WGS84: east longitude = -(the "
    "planet's longitude, which grows clockwise seen from above its north pole), latitude = "
    "latitude, altitude (absolute) = height above the planet's sea; an object typed at "
    "planet longitude -7.5, latitude 46.5 is at 7.5 E, 46.5 N. Cameras: heading clockwise "
    "from north, tilt 0 looking straight down, roll about the view, positive leaning the up "
    "to the right; directions carried through the east-north-up frames at the place, a "
    "rotation, never a mirror. Times: frame f at f / frame rate seconds after the epoch, the "
    "instant of frame 0.";

// XML character data or an attribute value. Control characters other than tab and line
// breaks cannot stand in XML 1.0: they become '?'.
std::string Xml(const std::string& s) {
  // Escaping works byte by byte. Bytes of multi-byte UTF-8 characters are 0x80 or more, and the
  // unsigned cast below keeps them from being taken for control characters.
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out +=
            static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : c;
    }
  }
  return out;
}

// Returns the new end, so calls chain. There is no terminator and no bounds check: the room is
// guaranteed only by the slot sizes worked out in Begin.
char* Append(char* p, std::string_view text) { return std::copy(text.begin(), text.end(), p); }

// <tag>number</tag>
char* Element(char* p, const char* open, double v, const char* close) {
  // `open` and `close` may hold more than one tag; AddFrame uses this to end the time before the
  // longitude and to close the whole step after the roll.
  p = Append(p, open);
  p = WriteShortest(p, v);
  return Append(p, close);
}

}  // namespace

// Region numbers start at -1, and Begin sets them. A tour region still at -1 afterwards marks an
// object that is not a camera.
KmlWriter::KmlWriter(std::vector<TrackedObject> objects, GeoRun run)
    : objects_(std::move(objects)),
      run_(std::move(run)),
      text_(std::make_unique<SlottedText>()),
      finite_(objects_.size()),
      tourRegion_(objects_.size(), -1),
      trackRegion_(objects_.size(), -1) {}

// Defined here because the header only declares SlottedText, and unique_ptr needs the complete
// type to delete it.
KmlWriter::~KmlWriter() = default;

namespace {

// Starts by closing the roll, the last number of a step. Begin counts its length and AddFrame
// writes it, so both follow a change made here.
constexpr const char* kFlyToTail =
    "</roll><altitudeMode>absolute</altitudeMode></Camera></gx:FlyTo>";

}  // namespace

// Text and regions are added strictly in document order, and the file is begun only once the whole
// layout is known.
bool KmlWriter::Begin(OutputFile& file, std::string* error) {
  char duration[kShortestDoubleRoom];
  // The part of a step that is the same in every frame is built once. At 25 frames a second the
  // duration is 1 / 25 = 0.04 s.
  flyToHead_ = "<gx:FlyTo><gx:duration>" +
               std::string(duration, WriteShortest(duration, 1.0 / run_.FrameRate)) +
               "</gx:duration><gx:flyToMode>smooth</gx:flyToMode><Camera><gx:TimeStamp><when>";
  // The step's fixed text, the time, six numbers and the line break.
  const std::size_t flyToSlot =
      flyToHead_.size() + kWhenChars +
      std::strlen(
          "</when></gx:TimeStamp><longitude></longitude><latitude></latitude><altitude>"
          "</altitude><heading></heading><tilt></tilt><roll>") +
      std::strlen(kFlyToTail) + 6 * kShortestDoubleChars + 1;
  // Slot sizes are worst cases and must cover exactly the markup AddFrame writes. Here that is 13
  // characters of tags, 27 of time and 1 line break, 41 in all.
  const std::size_t whenSlot = std::strlen("<when></when>") + kWhenChars + 1;
  // The literal includes the two spaces that separate the three numbers.
  const std::size_t coordSlot =
      std::strlen("<gx:coord>  </gx:coord>") + 3 * kShortestDoubleChars + 1;

  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
      "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
      "<Document>\n<name>" +
      Xml(run_.SceneName) + "</name>\n<open>1</open>\n<description>" + Xml(kDescription) +
      "</description>\n"
      "<Style id=\"camera\"><IconStyle><color>ff00d6ff</color></IconStyle>"
      "<LineStyle><color>ff00d6ff</color><width>2</width></LineStyle></Style>\n"
      "<Style id=\"object\"><IconStyle><color>fff0f0f0</color></IconStyle>"
      "<LineStyle><color>fff0f0f0</color><width>2</width></LineStyle></Style>\n";
  // `head` gathers fixed text until the next region. After a region it is set to the closing tags,
  // which then lead the text before the following region, so two cameras' tours close and open in
  // one piece.
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    if (!objects_[o].IsCamera) continue;
    head += "<gx:Tour>\n<name>" + Xml(objects_[o].Name) + "</name>\n<gx:Playlist>\n";
    text_->AddText(std::move(head));
    tourRegion_[o] = text_->AddRegion(flyToSlot);
    head = "</gx:Playlist>\n</gx:Tour>\n";
  }
  // On entry `head` still holds the end of the last tour or, without cameras, the document's
  // opening.
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const TrackedObject& t = objects_[o];
    head += "<Placemark>\n<name>" + Xml(t.Name) + "</name>\n<description>" +
            Xml(fmt::format("{} ({})", t.Name, t.TypeName)) + "</description>\n<styleUrl>#" +
            (t.IsCamera ? "camera" : "object") +
            "</styleUrl>\n<gx:Track>\n<altitudeMode>absolute</altitudeMode>\n";
    text_->AddText(std::move(head));
    trackRegion_[o] = text_->AddRegion(whenSlot);
    // This must directly follow the region of times: AddFrame finds the coordinates at
    // trackRegion_ + 1. A gx:Track pairs its n-th time with its n-th coordinate, so both regions
    // need one entry per frame.
    text_->AddRegion(coordSlot);
    head = "</gx:Track>\n</Placemark>\n";
  }
  text_->AddText(head + "</Document>\n</kml>\n");
  return text_->Begin(file, run_.Frames(), error);
}

// `row` must hold a sample for each object, in the order given to the constructor; its size is not
// checked.
bool KmlWriter::AddFrame(std::int64_t frame, const std::vector<ObjectSample>& row,
                         std::string* error) {
  // One text serves all objects of the frame, so tours and tracks carry identical times. It must
  // not exceed kWhenChars, on which the slot sizes rest.
  const std::string when = FormatUtc(AddSeconds(run_.Epoch, run_.FrameTime(frame)));
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const bool camera = objects_[o].IsCamera;
    const GeoSample g = GeoSampleOf(finite_.Of(o, row[o], camera), camera, run_.SeaRadiusMetres);
    const geo::LongLatHeight& place = g.Place.Geographic;
    // A camera is written twice, as a step of its tour and as an entry of its track, both from the
    // same sample.
    if (tourRegion_[o] >= 0) {
      char* p = text_->Slot(tourRegion_[o]);
      p = Append(p, flyToHead_);
      p = Append(p, when);
      p = Element(p, "</when></gx:TimeStamp><longitude>", place.LongitudeDegrees, "</longitude>");
      p = Element(p, "<latitude>", place.LatitudeDegrees, "</latitude>");
      p = Element(p, "<altitude>", place.HeightMetres, "</altitude>");
      // A degenerate attitude is written level, facing north (angles 0, so tilt 90).
      p = Element(p, "<heading>", g.Angles.HeadingDegrees, "</heading>");
      // Pitch counts from the horizon and tilt from straight down: a pitch of -30 gives tilt 60,
      // and -90 gives 0.
      p = Element(p, "<tilt>", g.Angles.PitchDegrees + 90.0, "</tilt>");
      p = Element(p, "<roll>", g.Angles.RollDegrees, kFlyToTail);
      // Filled is told where the text ends, as the numbers' lengths vary from frame to frame. A
      // failure leaves the frame's remaining objects unwritten.
      if (!text_->Filled(tourRegion_[o], p, error)) return false;
    }
    char* p = text_->Slot(trackRegion_[o]);
    p = Append(p, "<when>");
    p = Append(p, when);
    p = Append(p, "</when>");
    if (!text_->Filled(trackRegion_[o], p, error)) return false;
    p = text_->Slot(trackRegion_[o] + 1);
    // KML wants longitude before latitude, then the height, with only a single space between them.
    p = Element(p, "<gx:coord>", place.LongitudeDegrees, " ");
    p = WriteShortest(p, place.LatitudeDegrees);
    *p++ = ' ';
    p = WriteShortest(p, place.HeightMetres);
    p = Append(p, "</gx:coord>");
    if (!text_->Filled(trackRegion_[o] + 1, p, error)) return false;
  }
  return true;
}

bool KmlWriter::Finish(std::string* error) { return text_->Finish(error); }

}  // namespace qv::qvhost
