// SPDX-License-Identifier: Apache-2.0
// The qvhost commands as procedures: info, run, plan, join, render, save and watch, each from a
// plain options struct to a result that holds its messages and its exit status.
//
// The command line (cli/), and any other front end (a server, a scripting
// module), calls these and only shows what they give: nothing here prints.
// Every message is kept in the result in the order it arose and, as it
// arises, handed to the caller's Listener, so that a long run's warnings
// reach the user while it runs. Messages carry no "qvhost: " and no
// "warning: " of their own; the front end says how a kind reads.
//
// The options are the words a user gives, as the command line takes them
// (frames "10-20", sizes "640x360"), because what is wrong with them can
// only be told once the scene is loaded, and the messages name them by the
// command line's option ("--size 0x1: expected WIDTHxHEIGHT, each 1 to
// 8192"). A command checks everything before it writes anything; a result
// with kBadInput wrote nothing.
//
// A command throws nothing: what escapes its work (a library's failure)
// ends it with kFailed and the exception's text as its error, memory
// exhausted with kOutOfMemory (memory_reserve.h), after what it had begun
// to write is removed.
//
// Commands run one at a time in a process: a scene's planet and clock are
// the host core's, one per process (scene/scene.h).
//
// Uses: every other part of tools/qvhost and host/ (the plug-in registry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/mojo/plugin_registry.h"

namespace qv::qvhost::commands {

// Exit statuses. A stopped run ends with what Listener::StopStatus gave.
inline constexpr int kDone = 0;
// Something went wrong on the way: an output that could not be written, no
// OpenGL for an image. What the command had begun to write is removed.
inline constexpr int kFailed = 1;
// Bad input: a scene that does not load, frames outside the scene, words
// that do not parse, an image type qvhost does not write, values the
// outputs cannot hold, an output directory that holds other files.
// Nothing was written.
inline constexpr int kBadInput = 2;
// Memory ran out (an allocation failed anywhere in the process during the
// command, also one a module or a library swallowed): "out of memory", and
// what the command had begun to write is removed; an output set or a file
// it replaces is left as it was.
inline constexpr int kOutOfMemory = 3;

enum class MessageKind {
  kError,    // why the command ended with a non-zero status; at most one, last
  kWarning,  // what a scene asks for that will not happen as it reads
  kNote,     // worth knowing before a long run (its cost), or what a watch is doing
  kDetail,   // said more for who asks (qvhost -v): where the modules came from, what was
             // loaded and written, how long it took
};

struct Message {
  MessageKind kind = MessageKind::kError;
  std::string text;
};

// What a command tells its caller while it works. Each member does nothing
// unless overridden; calls come on the thread that runs the command.
class Listener {
 public:
  virtual ~Listener() = default;
  // Each message as it arises (the result holds it too).
  virtual void OnMessage(const Message& message) {}
  // A run's frame loop or a join begins: `total` frames. The files are
  // finished and the set swapped in after the last (a set's finishing is
  // no step of its own, so the count ends at total/total).
  virtual void OnProgressBegin(std::int64_t total) {}
  // `done` of those frames are complete (a join: its bytes so far, as frames).
  virtual void OnProgress(std::int64_t done) {}
  // Run is about to make its output set's directory. From here until Run
  // returns it removes what it made itself when StopStatus asks it to
  // stop; a caller that stops on a signal makes its handler only record
  // the signal from now on (files/interrupt.h, PollScope).
  virtual void OnOutputSetBegins() {}
  // Asked after every frame and once more before the set is swapped in:
  // non-zero stops the run, which ends with that status, its set removed
  // and the output directory as it was; 0 goes on.
  virtual int StopStatus() { return 0; }
};

// What every command's result holds.
struct Outcome {
  int status = kDone;
  // In the order they arose; a non-zero status other than a stop's ends
  // with the error.
  std::vector<Message> messages;
};

// ---- info ------------------------------------------------------------------

struct InfoOptions {
  // A directory of modules or one module file; the caller picks the default
  // (qvhost: ../plugins beside the program).
  std::string pluginPath;
  // With a type name, that type's description instead of the module list.
  std::string typeName;
};

struct InfoResult : Outcome {
  // Every module the registry took, the built-ins first (without typeName).
  std::vector<ModuleInfo> modules;
  // The type's references, parameters and curves (type_info.h), line by line.
  std::string typeText;
};

// Loads the modules (their refusals are warnings) and describes them, or
// the one type. An unknown type is bad input.
InfoResult Info(const InfoOptions& options, Listener* listener = nullptr);

// ---- the view of an image --------------------------------------------------

// How a preview or a rendered image is seen.
struct ViewOptions {
  // WIDTHxHEIGHT, pixels, each 1 to 8192.
  std::string size = "640x360";
  // The camera to look through; empty: the scene's first camera, or the view
  // from above without one.
  std::string cameraName;
  // The whole scene from above, north up, cameras as frusta; excludes
  // cameraName.
  bool overview = false;
};

// ---- run -------------------------------------------------------------------

struct RunOptions {
  std::string pluginPath;
  // The scene file (JSON); its path opens the messages about it.
  std::string scenePath;
  // The largest scene file read, bytes (a larger one is bad input); 0: the
  // loader's default (scene/scene_file.h, 64 MiB).
  std::uint64_t maxSceneBytes = 0;
  // The output directory, replaced whole by the new set; empty: out/<the
  // scene file's name without its extension>.
  std::string outDir;
  // A frame range within the scene's frames ("0-719", "100-", "0-1439:10",
  // "middle"; view_options.h); empty: all of them. A run of every frame of
  // some of them is a part of the whole (see join).
  std::string frames;
  // "I/N": the I-th of N even parts of the scene's frames (plan lists
  // them); excludes frames.
  std::string part;
  // Frames drawn as preview_NNNN.png: frames and ranges, comma-separated
  // ("first,middle,last", "0-:240"), among the scene's frames (a part takes
  // the whole's list and draws those among its frames; a stepped run's are
  // among the frames it runs); empty: none.
  std::string preview;
  // The files to write: some of csv (tracks.csv), gltf (scene.gltf +
  // scene.bin), czml (scene.czml), kml (tour.kml) and png (the previews),
  // comma-separated. Previews asked for without png are bad input.
  std::string outputs = "csv,gltf,czml,kml,png";
  // The UTC instant of frame 0 in scene.czml and tour.kml, ISO 8601
  // (export/utc_time.h); fixed by default, so that runs repeat byte for byte.
  std::string epoch = "2000-01-01T12:00:00Z";
  ViewOptions view;
};

struct RunResult : Outcome {
  // The frames run (firstFrame, firstFrame + frameStep, ... lastFrame) and
  // the objects tracked (those with a transform).
  int firstFrame = 0;
  int lastFrame = 0;
  int frameStep = 1;
  std::size_t trackedObjects = 0;
  // The output directory and the files the set put there (kDone only).
  std::string outDir;
  // Each empty when its output was not chosen.
  std::string tracksPath;
  std::string gltfPath;
  std::string binPath;
  std::string czmlPath;
  std::string kmlPath;
  std::vector<std::string> previewPaths;
  // A part of the whole (some of the scene's frames, every one of them):
  // its part.json.
  std::string partPath;
  // A stopped run: the frame it stopped at (the frames before it were
  // evaluated), or the one after the last when it stopped after the frames.
  std::int64_t stoppedAtFrame = -1;
};

// Evaluates the scene's frames and writes the chosen outputs (tracks.csv,
// scene.gltf + scene.bin, scene.czml, tour.kml, the previews) as an output
// set that replaces outDir whole
// (files/output_set.h): outDir holds either the old set or the whole new
// one. Memory stays flat in the frame count.
RunResult Run(const RunOptions& options, Listener* listener = nullptr);

// The output directory a run of `options` writes: outDir, or out/<the scene
// file's name without its extension>.
std::string OutDirOf(const RunOptions& options);

// ---- plan ------------------------------------------------------------------

struct PlanOptions {
  std::string pluginPath;
  std::string scenePath;
  std::uint64_t maxSceneBytes = 0;  // as RunOptions'
  // How many parts, a positive number up to the scene's frames.
  std::string parts;
};

struct PlanResult : Outcome {
  // The parts' frames, inclusive, in order: what run --part I/N runs.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
};

// Splits the scene's frames into even parts (the first ones a frame longer
// when they do not divide), refusing a split whose glTF times cannot be
// told apart.
PlanResult Plan(const PlanOptions& options, Listener* listener = nullptr);

// ---- join ------------------------------------------------------------------

struct JoinOptions {
  // The parts' directories, in any order.
  std::vector<std::string> parts;
  // The set to write, replaced whole, as run's --out.
  std::string outDir;
};

struct JoinResult : Outcome {
  int firstFrame = 0;
  int lastFrame = 0;
  std::string outDir;
  // The files the set holds (kDone only), by name.
  std::vector<std::string> files;
  // A stopped join: where it got to, as frames of the whole.
  std::int64_t stoppedAtFrame = -1;
};

// Checks that the parts make one whole (one scene, one program and module
// version, the same options, frames that cover the scene's once each:
// else bad input naming the part, or the frames missing or doubled, with
// nothing written) and writes the set a run over the whole range writes,
// byte for byte, as an output set that replaces outDir whole. It streams:
// memory stays flat in the frame count.
JoinResult Join(const JoinOptions& options, Listener* listener = nullptr);

// ---- render ----------------------------------------------------------------

struct RenderOptions {
  std::string pluginPath;
  std::string scenePath;
  std::uint64_t maxSceneBytes = 0;  // as RunOptions'
  // A frame number, "first", "middle" or "last".
  std::string frame;
  // The PNG file to write (replaced atomically); the name must end in .png.
  std::string outFile;
  ViewOptions view;
};

struct RenderResult : Outcome {
  int frame = 0;
  int widthPixels = 0;
  int heightPixels = 0;
  std::string outFile;
};

// Draws one frame of the scene into a PNG file.
RenderResult Render(const RenderOptions& options, Listener* listener = nullptr);

// ---- save ------------------------------------------------------------------

struct SaveOptions {
  std::string pluginPath;
  std::string scenePath;
  std::uint64_t maxSceneBytes = 0;  // as RunOptions'
  // The scene file to write (replaced atomically).
  std::string outFile;
};

struct SaveResult : Outcome {
  // Every object of the scene, tracked or not.
  std::size_t objects = 0;
  std::string outFile;
};

// Loads the scene and writes it again through its objects' own Save. State
// a scene file cannot hold (not finite) is bad input, refused before
// anything is written.
SaveResult Save(const SaveOptions& options, Listener* listener = nullptr);

// ---- watch -----------------------------------------------------------------

struct WatchOptions {
  // What each run does; run.scenePath is the file watched.
  RunOptions run;
  // After a change, how long the file must stay unchanged before it is run
  // again (an editor's save takes several steps), milliseconds.
  int settleMs = 100;
};

// What a watch tells besides what each run tells.
class WatchListener : public Listener {
 public:
  // Each run's result as Run returned it; its messages were heard as they
  // arose.
  virtual void OnRun(const RunResult& result) {}
};

struct WatchResult : Outcome {
  // Runs made, and how many of them replaced the output set.
  int runs = 0;
  int goodRuns = 0;
};

// Runs the scene as Run does, then waits for its file to change and runs it
// again, each time replacing the output set whole (scenes name no other
// files, so the scene file is all that is watched, through its directory:
// files/file_watch.h). A run that fails (a bad edit) has said why and
// leaves the last good set as it was; the watch goes on. It ends when the
// listener's StopStatus asks (between frames of a run, whose set is then
// removed, or while waiting), with that status, or with kFailed when the
// scene's directory cannot be watched or goes away.
WatchResult Watch(const WatchOptions& options, WatchListener* listener = nullptr);

}  // namespace qv::qvhost::commands
