// SPDX-License-Identifier: Apache-2.0
// PreviewObject: an object the host draws in its preview.
#pragma once

#include "host/mojo/object.h"

class MOJO_API PreviewObject : public Object {
 public:
  PreviewObject();
  ~PreviewObject() override;

  int Load(MojoInputStream& in) override;
  int Save(MojoOutputStream& out) override;

  virtual void WireDraw(DrawingContext* dc);   // 67
  virtual void ShadeDraw(DrawingContext* dc);  // 68
  virtual void Op69(DrawingContext* dc);       // 69
  virtual int Op70();                          // 70
  virtual int Op71();                          // 71
  virtual int Op72();                          // 72
  virtual void Op73(int a);                    // 73
  virtual void Op74(int a);                    // 74
  // 1 when the screen point hits the object's bounding box as `camera` sees it.
  virtual int HitTest(Camera* camera, Vec2d screen, HitInfo& hit);  // 75
  virtual Plugged* Duplicate();                                     // 76
  virtual int Op77();                                               // 77
  virtual void Op78(int value);                                     // 78
  // Moves the object along the planet's radius so that its origin sits on
  // the ground (the core's PlanetHeight in the direction of the origin).
  virtual void DropToGround();                                         // 79
  virtual int QueryVectorPair(int what, Vec3d* first, Vec3d* second);  // 80
  virtual VectorPair GetVectorPair(int what);                          // 81
  virtual bool Op82();                                                 // 82
  virtual Vec3d GetCentre();                                           // 83
  virtual bool Op84();                                                 // 84
  virtual int Op85();                                                  // 85
  virtual int Op86();                                                  // 86
  virtual int Op87();                                                  // 87
  virtual int Op88();                                                  // 88
  virtual int Op89();                                                  // 89
  virtual int Op90();                                                  // 90
  virtual int Op91();                                                  // 91
  virtual int Op92();                                                  // 92
  virtual int Op93();                                                  // 93
  virtual int Op94();                                                  // 94
  virtual int Op95();                                                  // 95
  virtual int Op96();                                                  // 96
  virtual int Op97();                                                  // 97
  virtual int Op98();                                                  // 98
  virtual int Op99();                                                  // 99
  virtual std::string Op100();                                         // 100
  virtual int Op101(MojoMouseEvent event);                             // 101
  virtual int Op102();                                                 // 102
  virtual int Op103();                                                 // 103
  virtual int Op104();                                                 // 104
  virtual void Op105(int a, int b);                                    // 105

  // True when the bounding box has a positive extent along all three axes.
  bool BBoxHasVolume() const;
  // The local point of the bounding box at the given fractions of its
  // extent, carried into the world by ObjectMatrix.
  Vec3d RelativeToReal(const Vec3d& fractions) const;
  // Draws the bounding box as lines in the current colour (the host's own
  // look of an object without geometry).
  void DoDefaultWireDraw(DrawingContext* dc);
  void DoDefaultShadeDraw(DrawingContext* dc);

  // Local bounding box; empty (min = max = 0) by default.
  Vec3d BBoxMin;
  Vec3d BBoxMax;
  ColourRGB PreviewColour;
};
