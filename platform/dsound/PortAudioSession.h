#pragma once
// One hold on the PortAudio library: the first session initialises it, the
// last one terminates it. While any session lives, the start-up chatter of
// the layers below PortAudio (ALSA's configuration probing, the JACK client
// looking for a server) is kept off stderr.
//
//   PortAudioSession session;  if (!session.Ok()) return DSERR_NODRIVER;

class PortAudioSession {
public:
  PortAudioSession();
  ~PortAudioSession();
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;

  bool Ok() const noexcept { return FOk; }

private:
  bool FOk;
};
