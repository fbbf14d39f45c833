#pragma once

#include <QRect>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <thread>

class TComposer;

// Frames of the send steps and the painter thread. A frame is composed into the frame buffer from
// the base images and the working step's overlay, then handed to the frame presenter whole or as
// the rectangles that changed. The GUI thread composes on the control's timer; the painter thread
// composes only when the GUI thread has not drawn for 120 ms (it waits for QuickBooks or the cloud),
// so the strip keeps moving. Both compose and present under the steps lock, with their own composer.

// Composes the frame for the tick now (steps lock held); dirty gets the rectangles that changed.
void ComposeStepsFrame(TComposer &composer, qint64 now, QVector<QRect> &dirty);
// Asks the presenter to put the union of the rectangles on the registered control (steps lock
// held; any thread). Nothing without a control or a frame, or for an empty list.
void PresentStepsFrame(const QVector<QRect> &dirty);

// Creates the painter thread when it does not exist, and wakes it.
void StartStepsPainter();
// Stops the painter thread and waits for it (never with the steps lock held).
void StopStepsPainter();

// The painter's beat at a moment (steps lock held): composes and presents a frame when the
// animation runs, the base is valid, the control shows and the GUI thread's heartbeat is 120 ms old
// or older. Answers whether a frame was drawn. The painter thread runs it every frame interval.
bool StepsPainterBeat(TComposer &composer, qint64 now);

// Tests: keeps the thread from being created; the test calls StepsPainterBeat itself.
void SetStepsPainterManualForTests(bool manual);
bool StepsPainterRunning();   // for tests
