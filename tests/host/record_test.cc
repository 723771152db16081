// SPDX-License-Identifier: Apache-2.0
// Records: saving and loading every part of an object, bit for bit; bad
// records rejected without touching the object; bounded parameter reads.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

#include "host/mojo/camera.h"
#include "host/mojo/curve.h"
#include "host/mojo/host_objects.h"
#include "host/mojo/param.h"
#include "host/mojo/streams.h"

using nlohmann::json;

namespace {

// Compares representations, because == would accept 0.0 for -0.0 and would reject a NaN that came
// back unchanged.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool SameBits(const Vec3d& a, const Vec3d& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}
bool SameBits(const Matrix& a, const Matrix& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!SameBits(a.m[r][c], b.m[r][c])) return false;
    }
  }
  return true;
}
// Ints and strings have no such special values, so plain equality is enough. With these overloads
// ExpectSameKeys compiles for all four value types.
bool SameBits(int a, int b) { return a == b; }
bool SameBits(const std::string& a, const std::string& b) { return a == b; }

// The casts are unchecked, so T must be the real value type of both parameters. ASSERT_EQ leaves
// this helper before a shorter list could be indexed past its end, but the calling test goes on.
template <typename T>
void ExpectSameKeys(const Param* a, const Param* b) {
  const auto& ka = static_cast<const SParam<T>*>(a)->Keys();
  const auto& kb = static_cast<const SParam<T>*>(b)->Keys();
  ASSERT_EQ(ka.size(), kb.size());
  for (std::size_t i = 0; i < ka.size(); ++i) {
    EXPECT_TRUE(SameBits(ka[i].Time, kb[i].Time)) << i;
    EXPECT_TRUE(SameBits(ka[i].Value, kb[i].Value)) << i;
  }
}

// A test object with one parameter of every type, two references and a curve.
class Thing : public PreviewObject {
 public:
  // The type of a parameter follows from its index modulo 4, so a Thing with 8 parameters has a
  // second int at index 4. The accessors below need at least 4. A setSize of -1 stands for a set
  // of unknown size.
  explicit Thing(int paramCount = 4, int setSize = -1) : setSize_(setSize) {
    ObjectName = "Thing";
    Params.Count = paramCount;
    Params.Items = new Param*[static_cast<std::size_t>(paramCount)];
    for (int i = 0; i < paramCount; ++i) {
      Param* p = nullptr;
      switch (i % 4) {
        case 0:
          p = new SParam<int>(this, 0);
          break;
        case 1:
          p = new SParam<Vec3d>(this, {});
          break;
        case 2:
          p = new SParam<double>(this, 0.0);
          break;
        default:
          p = new SParam<std::string>(this, "");
          break;
      }
      // The label uses the same index rule as the type, so a label repeats every four parameters.
      p->Label = kLabels[i % 4];
      Params.Items[i] = p;
    }
    ObjectRefs.Count = 2;
    // Both references start out null, which is saved as a null target; their names are fixed here
    // and not taken from a target.
    ObjectRefs.Refs = new Plugged* [2] { nullptr, nullptr };
    ObjectRefs.Names = new std::string[2]{"Object", "Points to"};
    CurveHolders.Count = 1;
    CurveHolders.Items = new CurveHolder* [1] { new CurveHolder(1, "Profile") };
  }
  // This name is written as the record's "type", and Load refuses a record that carries another
  // one.
  std::string GetTypeName() override { return "TT_Thing"; }
  // The answer limits how many parameters Load reads; a negative one sets no limit of its own.
  int ParameterSetSize(int set) override { return setSize_; }
  // Notes which set was announced and then lets the base class do its work. The start value of
  // -100 differs from the set number 2 in the records, so a test can tell that no call was made.
  int ParameterSetLoaded(int set, HostValue value) override {
    loadedSet = set;
    return PreviewObject::ParameterSetLoaded(set, value);
  }

  // These accessors cast without a check and depend on the order of types built in the
  // constructor.
  SParam<int>& Flag() { return *static_cast<SParam<int>*>(Params.Items[0]); }
  SParam<Vec3d>& Offset() { return *static_cast<SParam<Vec3d>*>(Params.Items[1]); }
  SParam<double>& Speed() { return *static_cast<SParam<double>*>(Params.Items[2]); }
  SParam<std::string>& Unit() { return *static_cast<SParam<std::string>*>(Params.Items[3]); }

  int loadedSet = -100;

 private:
  static constexpr const char* kLabels[4] = {"Flag", "Offset", "Speed", "Unit"};
  int setSize_;
};

// Values that a careless number format would not bring back.
constexpr double kAwkward[] = {
    0.1, 1.0 / 3.0, -0.0, 5e-324, DBL_MAX, -1e-300, 1e50, std::numbers::pi, 6371000.123456789};

// Fills t with values that are hard to write and read back, and links it to the other object.
// Those links are plain pointers, so the other object must be alive whenever t is saved. Of the
// other object itself just the name changes, which lets the two be told apart when names are
// resolved.
void FillAwkwardly(Thing& t, Thing& other) {
  t.Flag().SetKeys({{0.0, -7}, {2.5, INT_MAX}, {3.0, INT_MIN}});
  std::vector<ParamKey<Vec3d>> vk;
  // A window of three slides over the nine values, so i runs from 0 to 6 and gives seven keys. The
  // added 10 * i keeps the times distinct, so SetKeys drops none of them. For i = 4 the time stays
  // DBL_MAX, since adding 40 is lost in rounding, and the keys have to be sorted.
  for (std::size_t i = 0; i + 2 < std::size(kAwkward); ++i) {
    vk.push_back({kAwkward[i] + 10.0 * static_cast<double>(i),
                  {kAwkward[i], kAwkward[i + 1], kAwkward[i + 2]}});
  }
  t.Offset().SetKeys(vk);
  // NaN and the infinities appear as values, not as times, because NaN has no place in a sorted
  // order. The key at 1/7 is given last and must end up second.
  t.Speed().SetKeys({{0.0, std::numeric_limits<double>::quiet_NaN()},
                     {1.0, HUGE_VAL},
                     {2.0, -HUGE_VAL},
                     {1.0 / 7.0, 2.0 / 3.0}});
  // The text holds separators, a quote, a backslash, a tab and a non-ASCII letter, which must all
  // survive the JSON escapes.
  t.Unit().SetKeys({{0.0, "m/s|[km/h]"}, {4.0, "quote \" backslash \\ tab \t é"}});
  // Driven by keys of its own, and linked to the other object's parameter.
  t.Speed().DriverLink = new ParamDriver;
  auto own = std::make_unique<SParam<double>>(nullptr, 0.0);
  own->SetKeys({{0.0, 0.7}, {9.0, -1.0 / 9.0}});
  // Source has to be taken before the move on the next line, after which own is null. OwnedSource
  // then keeps the parameter alive for as long as the link needs it.
  t.Speed().DriverLink->Source = own.get();
  t.Speed().DriverLink->OwnedSource = std::move(own);
  t.Offset().DriverLink = new ParamDriver;
  // The three fields describe the same parameter: index 1 of the other Thing is its Offset, a
  // Vec3d like the one being driven.
  t.Offset().DriverLink->Source = other.Params.Items[1];
  t.Offset().DriverLink->SourceObject = &other;
  t.Offset().DriverLink->SourceIndex = 1;
  // The second reference stays null, so one record covers both a named target and an empty one.
  t.ObjectRefs.Refs[0] = &other;
  const double points[3][6] = {{0, 0.1, -0.1, 0.1, 0.1, 0.1},
                               {0.5, 1.0 / 3.0, 0.4, 0.3, 0.6, 0.35},
                               {1, 0.1, 0.9, 0.1, 1.1, 0.1}};
  t.CurveHolders.Items[0]->GetCurve(1)->SetPoints(points, 3);
  t.CurveHolders.Items[0]->SetInputRange(0.0, 1.0 / 3.0);
  t.CurveHolders.Items[0]->SetOutputRange(-0.1, 7.0);
  // The rotation and the thirds in the scale leave matrix entries with long fractions, which a
  // shortened number format would round. The matrix and its inverse are compared separately after
  // loading.
  t.Rotate({1, 2, 3}, 0.123, nullptr, nullptr);
  t.Scale({1.0 / 3.0, 3.0, 0.7}, nullptr, nullptr);
  t.Translate({0.1, 0.2, 6371000.3}, nullptr, nullptr);
  t.BBoxMin = {-0.1, -0.2, -0.3};
  t.BBoxMax = {1.0 / 3.0, 2.0 / 3.0, 1.0};
  t.PreviewColour = {0.3f, 0.3f, 0.8f};
  t.ObjectName = "Thing 1";
  other.ObjectName = "Thing 2";
}

// Puts all the objects into one stream, so their records stand in the order of the list. A later
// Load must ask for them in that same order.
std::string SaveText(std::initializer_list<Plugged*> objects) {
  MojoOutputStream out;
  for (Plugged* p : objects) EXPECT_EQ(p->Save(out), 1);
  return RecordsToText(out.Records());
}

// Loading has two steps. Load takes the next record from the stream and fills one object, keeping
// links to others as names. PostLoad then turns the names into pointers, which needs all the
// objects loaded first, because the first Thing refers to the second.
TEST(RecordTest, SaveThenLoadRestoresEveryPartBitForBit) {
  Thing a, b;
  FillAwkwardly(a, b);
  Camera camera;
  camera.PlaceCamera({1.0 / 3.0, -2e7, 0.1}, nullptr);
  Vec3d view{1, 2, 3};
  Vec3d up{0, 0, 1};
  camera.AimCamera(view, up, nullptr);
  camera.FieldOfViewDegrees = 33.3;
  camera.ObjectName = "Cam";
  const std::string text = SaveText({&a, &b, &camera});

  auto in = MojoInputStream::FromText(text);
  Thing a2, b2;
  Camera camera2;
  // Each Load consumes one record, so the calls must follow the order of saving; a Camera offered
  // a Thing's record would fail on the type.
  ASSERT_EQ(a2.Load(*in), 1) << in->Error;
  ASSERT_EQ(b2.Load(*in), 1) << in->Error;
  ASSERT_EQ(camera2.Load(*in), 1) << in->Error;
  EXPECT_EQ(in->Error, "");
  // The number comes from the record's "parameterSet" field and reaches the object through
  // ParameterSetLoaded.
  EXPECT_EQ(a2.loadedSet, 2);
  // The names are looked up in this list, so it has to include b2, which bears the name "Thing 2"
  // only after its own Load.
  TList<Plugged*> loaded;
  loaded.Append(&a2);
  loaded.Append(&b2);
  loaded.Append(&camera2);
  EXPECT_EQ(a2.PostLoad(&loaded), 1);
  EXPECT_EQ(b2.PostLoad(&loaded), 1);

  EXPECT_EQ(a2.ObjectName, "Thing 1");
  ExpectSameKeys<int>(a.Params.Items[0], a2.Params.Items[0]);
  ExpectSameKeys<Vec3d>(a.Params.Items[1], a2.Params.Items[1]);
  ExpectSameKeys<double>(a.Params.Items[2], a2.Params.Items[2]);
  ExpectSameKeys<std::string>(a.Params.Items[3], a2.Params.Items[3]);
  ASSERT_NE(a2.Speed().DriverLink, nullptr);
  // A driver with its own keys is rebuilt as a new parameter, so its keys are compared. A link to
  // another object is compared by address and must point into b2, not into the original b.
  ExpectSameKeys<double>(a.Speed().DriverLink->Source, a2.Speed().DriverLink->Source);
  ASSERT_NE(a2.Offset().DriverLink, nullptr);
  EXPECT_EQ(a2.Offset().DriverLink->Source, b2.Params.Items[1]);
  EXPECT_EQ(a2.Offset().DriverLink->SourceObject, &b2);
  EXPECT_EQ(a2.ObjectRefs.Refs[0], &b2);
  EXPECT_EQ(a2.ObjectRefs.Refs[1], nullptr);
  EXPECT_TRUE(SameBits(a2.ObjectMatrix, a.ObjectMatrix));
  EXPECT_TRUE(SameBits(a2.InverseMatrix, a.InverseMatrix));
  EXPECT_TRUE(SameBits(a2.BBoxMin, a.BBoxMin));
  EXPECT_TRUE(SameBits(a2.BBoxMax, a.BBoxMax));
  // A float widened to double and narrowed again gives the same float, so exact equality holds.
  EXPECT_EQ(a2.PreviewColour.Blue, 0.8f);
  const CurveHolder& h = *a2.CurveHolders.Items[0];
  EXPECT_TRUE(SameBits(h.InputHigh, 1.0 / 3.0));
  EXPECT_TRUE(SameBits(h.OutputLow, -0.1));
  const CurvePoint* p = a2.CurveHolders.Items[0]->GetCurve(1)->FirstPoint();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->Next, nullptr);
  EXPECT_TRUE(SameBits(p->Next->Values[1], 1.0 / 3.0));
  EXPECT_EQ(a2.CurveHolders.Items[0]->GetCurve(1)->PointCount(), 3);
  EXPECT_TRUE(SameBits(camera2.Position, camera.Position));
  EXPECT_TRUE(SameBits(camera2.ViewDirection, camera.ViewDirection));
  EXPECT_TRUE(SameBits(camera2.Up, camera.Up));
  EXPECT_TRUE(SameBits(camera2.ObjectMatrix, camera.ObjectMatrix));
  EXPECT_EQ(camera2.FieldOfViewDegrees, 33.3);

  // Saving what was loaded writes the same text again.
  EXPECT_EQ(SaveText({&a2, &b2, &camera2}), text);
}

// The text of two records, as stored scenes hold it: any change to the
// format (a field's name or nesting, a number's spelling, NaN and infinities,
// escapes, a float colour's digits) fails here; files already written rely
// on it.
TEST(RecordTest, WrittenTextIsPinned) {
  // Both objects start with the name "Thing". The other one is renamed below so that the driver
  // and the reference have a distinct name to show in the text.
  Thing t, other;
  other.ObjectName = "Other";
  t.Flag().SetKeys({{0.0, 3}});
  t.Offset().SetKeys({{0.0, {1.0, -0.0, 0.5}}});
  // JSON has no numbers for NaN and infinity, so they are written as the strings "nan" and "-inf".
  t.Speed().SetKeys({{0.0, std::numeric_limits<double>::quiet_NaN()}, {2.0, -HUGE_VAL}});
  t.Unit().SetKeys({{0.0, "a \"b\"\n"}});
  t.Speed().DriverLink = new ParamDriver;
  auto own = std::make_unique<SParam<double>>(nullptr, 0.0);
  own->SetKeys({{0.0, 0.5}, {1.0, 0.1}});
  t.Speed().DriverLink->Source = own.get();
  t.Speed().DriverLink->OwnedSource = std::move(own);
  t.Offset().DriverLink = new ParamDriver;
  // Only Source is set here, not SourceObject, yet the record names "Other" as the driver's
  // object, so saving has to find the object from the source parameter.
  t.Offset().DriverLink->Source = other.Params.Items[1];
  t.ObjectRefs.Refs[1] = &other;
  // The offset appears as numbers 12 to 14 of the matrix and, negated, in the same places of the
  // inverse.
  t.Translate({10, 20, 30}, nullptr, nullptr);
  t.BBoxMin = {-1, -1, -1};
  // The floats are written as doubles: 0.5 and 0.25 are exact, while 0.1f widens to
  // 0.10000000149011612. Printing the shorter 0.1 would change the files.
  t.PreviewColour = {0.5f, 0.25f, 0.1f};
  Camera camera;
  camera.PlaceCamera({1, 2, 3}, nullptr);
  // The field names come in alphabetical order because nlohmann's default json object is a sorted
  // map. Renaming a field therefore can move it as well.
  const std::string thingRecord =
      R"({"box":{"max":[0.0,0.0,0.0],"min":[-1.0,-1.0,-1.0]},"colour":[0.5,0.25,0.10000000149011612],"curves":[{"input":[0.0,1.0],"name":"Profile","output":[0.0,1.0],"points":[[0.0,0.0,-0.3333333333333333,-0.3333333333333333,0.3333333333333333,0.3333333333333333],[1.0,1.0,0.6666666666666666,0.6666666666666666,1.3333333333333333,1.3333333333333333]],"type":1}],"inverse":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,-10.0,-20.0,-30.0,1.0],"matrix":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,10.0,20.0,30.0,1.0],"name":"Thing","parameterSet":2,"params":[{"driver":null,"keys":[[0.0,3]],"label":"Flag","type":"int"},{"driver":{"object":"Other","param":1},"keys":[[0.0,[1.0,-0.0,0.5]]],"label":"Offset","type":"vec3"},{"driver":{"keys":[[0.0,0.5],[1.0,0.1]]},"keys":[[0.0,"nan"],[2.0,"-inf"]],"label":"Speed","type":"double"},{"driver":null,"keys":[[0.0,"a \"b\"\n"]],"label":"Unit","type":"string"}],"refs":[{"name":"Object","target":null},{"name":"Points to","target":"Other"}],"type":"TT_Thing"})";
  const std::string cameraRecord =
      R"({"box":{"max":[0.0,0.0,0.0],"min":[0.0,0.0,0.0]},"camera":{"fov":45.0,"position":[1.0,2.0,3.0],"up":[0.0,0.0,1.0],"view":[0.0,1.0,0.0]},"colour":[1.0,1.0,1.0],"curves":[],"inverse":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,-1.0,-2.0,-3.0,1.0],"matrix":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,1.0,2.0,3.0,1.0],"name":"Camera","parameterSet":2,"params":[],"refs":[],"type":"Camera"})";
  // The file is a JSON array with one record on each line, a comma after all but the last, and a
  // newline at the end.
  EXPECT_EQ(SaveText({&t, &camera}), "[\n" + thingRecord + ",\n" + cameraRecord + "\n]\n");
}

// A valid record of a Thing, as JSON, for the mutations below.
json ValidRecord() {
  // Both objects are gone when the function returns. The record can outlive them because it holds
  // the linked object's name and a parameter index, not pointers.
  Thing t, other;
  FillAwkwardly(t, other);
  MojoOutputStream out;
  t.Save(out);
  return out.Records()[0];
}

// A bad record has to be refused as a whole: Load answers 0, the stream holds a message, and the
// object saves to the same text as before. Several cases break fields that come late, such as the
// colour, so nothing may be applied until the whole record has been checked.
TEST(RecordTest, BadRecordsFailWithAMessageAndLeaveTheObjectAlone) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. Each one spoils a
    // valid record in a single place, and the message must contain the text given beside it.
    void (*spoil)(json& record);
    const char* message;
  };
  const Case cases[] = {
      {"not an object", [](json& r) { r = 3; }, "expected an object"},
      {"another type", [](json& r) { r["type"] = "Camera"; },
       "type: expected \"TT_Thing\", found \"Camera\""},
      {"no name", [](json& r) { r.erase("name"); }, "name: expected a string"},
      {"set not a number", [](json& r) { r["parameterSet"] = "2"; },
       "parameterSet: expected an integer"},
      {"no parameters", [](json& r) { r.erase("params"); }, "params: expected an array"},
      {"vector of two",
       [](json& r) {
         r["params"][1]["keys"][0][1] = json::array({1, 2});
       },
       "params[1] \"Offset\": keys[0]: expected 3 numbers"},
      {"int given a fraction", [](json& r) { r["params"][0]["keys"][1][1] = 2.5; },
       "params[0] \"Flag\": keys[1]: expected an integer"},
      {"int too large", [](json& r) { r["params"][0]["keys"][1][1] = 1LL << 40; },
       "params[0] \"Flag\": keys[1]: expected an integer within the range of int"},
      {"key without time", [](json& r) { r["params"][2]["keys"][0] = json::array({1.0}); },
       "params[2] \"Speed\": keys[0]: expected [time, value]"},
      {"no keys", [](json& r) { r["params"][3]["keys"] = json::array(); },
       "params[3] \"Unit\": keys: expected an array of at least one [time, value] key"},
      {"type swapped", [](json& r) { r["params"][2]["type"] = "vec3"; },
       "params[2] \"Speed\": type: expected \"double\", found \"vec3\""},
      {"driver of a wrong kind", [](json& r) { r["params"][2]["driver"] = 5; },
       "params[2] \"Speed\": driver: expected null or an object"},
      {"driver keys bad", [](json& r) { r["params"][2]["driver"]["keys"][0][1] = "x"; },
       "params[2] \"Speed\": driver: keys[0]: expected a number"},
      {"link without index", [](json& r) { r["params"][1]["driver"].erase("param"); },
       "params[1] \"Offset\": driver: expected"},
      {"reference target a number", [](json& r) { r["refs"][1]["target"] = 4; },
       "refs[1]: target: expected a name or null"},
      {"curve point of five", [](json& r) { r["curves"][0]["points"][2].erase(5); },
       "curves[0] \"Profile\": points[2]: expected 6 numbers"},
      {"curve of another type", [](json& r) { r["curves"][0]["type"] = 2; },
       "curves[0] \"Profile\": type: expected 1"},
      {"matrix short", [](json& r) { r["matrix"].erase(15); }, "matrix: expected 16 numbers"},
      {"inverse wrong", [](json& r) { r["inverse"] = "I"; }, "inverse: expected 16 numbers"},
      {"box without max", [](json& r) { r["box"].erase("max"); }, "box: expected"},
      {"colour of text", [](json& r) { r["colour"][0] = "red"; }, "colour: expected 3 numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so the damage does not add up.
    json record = ValidRecord();
    c.spoil(record);
    Thing target, other;
    FillAwkwardly(target, other);
    const std::string before = SaveText({&target});
    // The stream expects an array of records, so the single record is wrapped in one.
    MojoInputStream in(json::array({record}));
    EXPECT_EQ(target.Load(in), 0);
    EXPECT_NE(in.Error.find(c.message), std::string::npos) << in.Error;
    // The tests share just this much of the prefix; a record that is the number 3, for example,
    // has no name to quote.
    EXPECT_EQ(in.Error.rfind("objects[0] ", 0), 0u) << in.Error;
    EXPECT_EQ(SaveText({&target}), before);
    // The start value is still there, so a failed Load did not announce a parameter set.
    EXPECT_EQ(target.loadedSet, -100);
  }
}

// The message leads from the outside in: record index and name, parameter index and label, key
// index, and then what was expected. The target is still called "Thing", so the name "Thing 1"
// must come from the record.
TEST(RecordTest, MessageNamesTheObjectAndTheParameter) {
  json record = ValidRecord();
  record["params"][1]["keys"][0][1] = json::array({1, 2});
  Thing target;
  MojoInputStream in(json::array({record}));
  EXPECT_EQ(target.Load(in), 0);
  EXPECT_EQ(in.Error, "objects[0] \"Thing 1\": params[1] \"Offset\": keys[0]: expected 3 numbers");
}

TEST(RecordTest, TruncatedTextAndMissingRecords) {
  Thing t, other;
  FillAwkwardly(t, other);
  const std::string text = SaveText({&t});
  // Half of the text cannot be valid JSON because the outer array is never closed. FromText still
  // returns a stream, with Error set, and a Load from it must fail without changing the object.
  auto cut = MojoInputStream::FromText(text.substr(0, text.size() / 2));
  EXPECT_NE(cut->Error, "");
  Thing target;
  const std::string before = SaveText({&target});
  EXPECT_EQ(target.Load(*cut), 0);
  EXPECT_EQ(SaveText({&target}), before);

  // An empty array is a valid stream, and the error arises when Load asks for a record. There is
  // no record to quote, so the message uses the object's own name.
  MojoInputStream empty(json::array());
  EXPECT_EQ(target.Load(empty), 0);
  EXPECT_EQ(empty.Error, "objects[0]: no record left for \"Thing\"");
  // A top level that is not an array is reported on construction, before any Load.
  MojoInputStream notArray(json::object());
  EXPECT_NE(notArray.Error, "");
}

TEST(RecordTest, ReadsAreBoundedByTheObjectsRealParameterCount) {
  // The record holds 15 parameters; the object has 4 and claims 15.
  Thing wide(15);
  // The ints sit at indexes 0, 4, 8 and 12 and get the values 100, 104, 108 and 112, so a value
  // read back shows which parameter it came from.
  for (int i = 0; i < 15; ++i) {
    if (i % 4 == 0) static_cast<SParam<int>*>(wide.Params.Items[i])->SetIntValue(100 + i, nullptr);
  }
  MojoOutputStream out;
  wide.Save(out);
  struct Case {
    const char* name;
    int paramCount;
    int setSize;
    // A value of -1 means that the narrow object has no parameter 4 to look at.
    int expectFlag4;  // parameter 4 exists only on the wide object
    int expectFlag0;
  };
  // The number read is the smallest of the record's count, the object's own count and, if not
  // negative, the size of the set. An object with 4 that claims 15 reads 4, since going further
  // would run past its array. A set of 0 reads nothing and Flag stays 0; a set of 5 on 8
  // parameters just reaches index 4, which becomes 104.
  const Case cases[] = {
      {"claims more than it has", 4, 15, -1, 100},
      {"unknown set reads all it has", 4, -1, -1, 100},
      {"set smaller than the object", 8, 0, 0, 0},
      {"set of five", 8, 5, 104, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Thing narrow(c.paramCount, c.setSize);
    MojoInputStream in(out.Records());
    ASSERT_EQ(narrow.Load(in), 1) << in.Error;
    // The set is announced in each case, even when its size of 0 let no parameter be read.
    EXPECT_EQ(narrow.loadedSet, 2);
    EXPECT_EQ(narrow.Flag().GetIntValue(), c.expectFlag0);
    if (c.expectFlag4 >= 0) {
      EXPECT_EQ(static_cast<SParam<int>*>(narrow.Params.Items[4])->GetIntValue(), c.expectFlag4);
    }
  }
  // A record with fewer parameters than the object leaves the rest.
  json shortRecord = out.Records()[0];
  // A reference, so the erase below shortens the record itself and leaves just params[0].
  json& shortParams = shortRecord["params"];
  shortParams.erase(shortParams.begin() + 1, shortParams.end());
  // This object has 8 parameters and the record one: Flag is read as 100, while Offset must keep
  // the value set next.
  Thing full(8);
  full.Offset().SetValue({1, 2, 3}, nullptr);
  MojoInputStream in(json::array({shortRecord}));
  ASSERT_EQ(full.Load(in), 1) << in.Error;
  EXPECT_EQ(full.Flag().GetIntValue(), 100);
  Vec3d offset;
  full.Offset().GetValue(offset, nullptr);
  EXPECT_EQ(offset, Vec3d(1, 2, 3));
}

// Load succeeds even when a named object is absent, since names are looked up only in PostLoad.
// There a null list skips the lookup and answers 1, whereas an empty list is searched, finds
// nothing and answers 0.
TEST(RecordTest, PostLoadReportsUnresolvedNames) {
  Thing a, b;
  FillAwkwardly(a, b);
  MojoOutputStream out;
  a.Save(out);
  Thing a2;
  MojoInputStream in(out.Records());
  ASSERT_EQ(a2.Load(in), 1);
  EXPECT_EQ(a2.PostLoad(nullptr), 1);  // nothing resolved
  // The null list must not discard the waiting name, because the next call still has to look for
  // it.
  EXPECT_EQ(a2.PendingRefNames[0], "Thing 2");
  TList<Plugged*> none;
  EXPECT_EQ(a2.PostLoad(&none), 0);
  EXPECT_EQ(a2.ObjectRefs.Refs[0], nullptr);
  // The link itself remains with a null Source, so the parameter is still marked as driven and the
  // names it was read with can be written again.
  EXPECT_EQ(a2.Offset().DriverLink->Source, nullptr);
  // Still unresolved, the names are saved again as they were read.
  MojoOutputStream again;
  a2.Save(again);
  EXPECT_EQ(again.Records()[0]["refs"], out.Records()[0]["refs"]);
  EXPECT_EQ(again.Records()[0]["params"][1]["driver"], out.Records()[0]["params"][1]["driver"]);
}

// The stream takes one record and refuses the next. Failed stays false while the limit is merely
// reached and turns true on the refused record. From then on a further Save fails too, even of an
// object that was saved before, and the record already taken is kept.
TEST(RecordTest, FullStreamFailsTheSave) {
  HostObject a, b;
  MojoOutputStream out;
  out.FailAfter(1);
  EXPECT_EQ(a.Save(out), 1);
  EXPECT_FALSE(out.Failed());
  EXPECT_EQ(b.Save(out), 0);
  EXPECT_TRUE(out.Failed());
  EXPECT_EQ(a.Save(out), 0);
  EXPECT_EQ(out.Records().size(), 1u);
}

}  // namespace
