// Saving and loading of the host bases' records (in progress).
#include <nlohmann/json.hpp>

#include "host/camera.h"
#include "host/streams.h"

// Passes each load or save up the class chain: a Camera call goes through PreviewObject and Object
// to ParamObj, which leaves the stream untouched and whose 0 comes back unchanged.
int ParamObj::Load(MojoInputStream&) { return 0; }
int ParamObj::Save(MojoOutputStream&) { return 0; }
int ParamObj::PostLoad(TList<Plugged*>*) { return 1; }
int Object::Load(MojoInputStream& in) { return ParamObj::Load(in); }
int Object::Save(MojoOutputStream& out) { return ParamObj::Save(out); }
int PreviewObject::Load(MojoInputStream& in) { return Object::Load(in); }
int PreviewObject::Save(MojoOutputStream& out) { return Object::Save(out); }
int Camera::Load(MojoInputStream& in) { return PreviewObject::Load(in); }
int Camera::Save(MojoOutputStream& out) { return PreviewObject::Save(out); }
// Null whatever the arguments, so a caller must test the result before using it.
Plugged* Plugged::Clone(int, int) { return nullptr; }
