// Web MIDI's time stamps on the audio context's clock, so that a message sounds at the frame it
// arrived at, one fixed delay later, rather than at whichever block the page's thread got to send
// it in. The worklet applies a message whose time has passed at the start of its next block.

// The frames the worklet renders at a time (the Web Audio render quantum).
const kQuantum = 128;

// The delay from a message's arrival to its frame: the context's estimate of how far what it
// renders is ahead of what is heard, and one block for the message to reach the worklet.
export function MidiLead(context) {
  return (context.baseLatency || 0) + (context.outputLatency || 0) + kQuantum / context.sampleRate;
}

// The context time for a message received at timeStamp (milliseconds on performance.now()'s
// clock), through the context's output time stamp (stamp: the context time heard at a performance
// time, from getOutputTimestamp()), lead seconds later. Before the context has a stamp, or for a
// time stamp that is not a number, the message is due now; none is due later than now + lead, so
// that a stamp from a wrong clock cannot hold a note back.
export function MidiContextTime(timeStamp, stamp, now, lead) {
  const time = stamp.contextTime + (timeStamp - stamp.performanceTime) / 1000 + lead;
  if (!(stamp.performanceTime > 0) || !Number.isFinite(time)) return now;
  return Math.min(time, now + lead);
}
