# SPDX-License-Identifier: GPL-3.0-or-later
# One program's readings of one note, scored over the note's sustained span:
# the same figures for every program of the pitch peer scripts.
#
#   awk -f bench/pitch-score.awk -v hz=110 -v from=0.8 -v to=3.5 [-v lag=0.55]
#       [-v levels=LEVELS] [-v on=0.5] SERIES
#
# SERIES: "seconds reading" a line, the reading in Hz, "-" when the program
# showed none, "?" when its readout could not be read (such a frame is left
# out, neither read nor missed). A reading's time less LAG (the program's
# delay on a steady tone) must fall within FROM..TO, and, given LEVELS
# ("seconds dB" a line, the note's level over the 100 ms before), within
# 30 dB of the note's loudest. Prints one line:
#   scored rejected read% median p10 p90 p10-90_cents gross octaves latency_ms
# gross: readings more than 50 cents off HZ; octaves: of them, within 50
# cents of a whole number of octaves off; latency: from ON to the first
# reading within 50 cents, in the series' own time ("-" if none).
BEGIN {
  loudest = -1e9
  if (levels != "") {
    while ((getline line < levels) > 0) {
      split(line, f, " ")
      level[sprintf("%.2f", f[1])] = f[2]
      if (f[2] > loudest) loudest = f[2]
    }
    close(levels)
  }
  latency = "-"
}
function cents(f) { return 1200 * log(f / hz) / log(2) }
function at(p,  x, i) { x = p * (n - 1) + 1; i = int(x); return i < n ? v[i] + (x - i) * (v[i + 1] - v[i]) : v[i] }
{
  t = $1; r = $2
  if (latency == "-" && t >= on && r != "-" && r != "?" && r > 0 && cents(r) < 50 && cents(r) > -50)
    latency = sprintf("%.0f", 1000 * (t - on))
  s = t - lag
  if (s < from || s > to) next
  if (levels != "") {
    key = sprintf("%.2f", int(s * 100 + 0.5) / 100)
    if (!(key in level) || level[key] < loudest - 30) next
  }
  if (r == "?") { rejected++; next }
  scored++
  if (r == "-" || r <= 0) next
  v[++n] = r + 0
  c = cents(r)
  if (c > 50 || c < -50) {
    gross++
    k = int(c / 1200 + (c > 0 ? 0.5 : -0.5))
    if (k != 0 && c - 1200 * k < 50 && c - 1200 * k > -50) octaves++
  }
}
END {
  for (i = 2; i <= n; i++) {  # insertion sort: a few hundred readings
    x = v[i]
    for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]
    v[j + 1] = x
  }
  if (n == 0) {
    printf "%d %d %.1f - - - - %d %d %s\n", scored, rejected, 0, gross, octaves, latency
    exit
  }
  printf "%d %d %.1f %.3f %.3f %.3f %.2f %d %d %s\n", scored, rejected, 100 * n / scored, at(0.5), at(0.1), at(0.9),
         1200 * log(at(0.9) / at(0.1)) / log(2), gross, octaves, latency
}
