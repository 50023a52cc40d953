# SPDX-License-Identifier: GPL-3.0-or-later
# One program's readings of one note, scored over the note's sustained span:
# the same figures for every program of the pitch peer scripts.
#
#   awk -f bench/pitch-score.awk -v hz=110 -v from=0.8 -v to=3.5 [-v lag=0.55]
#       [-v levels=LEVELS] [-v on=0.5] [-v ref=REF -v reflag=0.017 [-v median=3]] SERIES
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
#
# Given REF, another program's series of the same sound (the anchor's, read
# from the file) and its delay REFLAG, the line goes on with how far each
# reading within 50 cents of HZ stands from the sound's own pitch at that
# moment, REF's track: straight between REF's frames either side, each the
# median of MEDIAN frames running (1 by default), all within 50 cents of HZ,
# else the reading is not compared (REF's octave slips are left out):
#   ref_span ref_kept compared deviation_median deviation_p10 deviation_p90 deviation_p10-90
# in cents; ref_span: REF's frames in the span, ref_kept: those compared to;
# the deviations "-" below 10 readings compared.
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
  if (ref != "") load_ref()
}
function cents(f) { return 1200 * log(f / hz) / log(2) }
function near(r) { return r != "-" && r != "?" && r > 0 && cents(r) < 50 && cents(r) > -50 }
function in_span(s,  key) {
  if (s < from || s > to) return 0
  if (levels == "") return 1
  key = sprintf("%.2f", int(s * 100 + 0.5) / 100)
  return (key in level) && level[key] >= loudest - 30
}
function sort(a, k,  i, j, x) {  # insertion sort: a few hundred values
  for (i = 2; i <= k; i++) {
    x = a[i]
    for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]
    a[j + 1] = x
  }
}
function at(a, k, p,  x, i) { x = p * (k - 1) + 1; i = int(x); return i < k ? a[i] + (x - i) * (a[i + 1] - a[i]) : a[i] }
# REF's track, in cents on the sound's time: rt[i], rc[i] ("" where it
# cannot be compared to).
function load_ref(  raw, near_, h, i, j, k, w) {
  if (median == "") median = 1
  h = int(median / 2)
  while ((getline line < ref) > 0) {
    split(line, f, " ")
    rt[++m] = f[1] - reflag
    near_[m] = near(f[2])
    raw[m] = near_[m] ? cents(f[2]) : 0
  }
  close(ref)
  for (i = 1; i <= m; i++) {
    rc[i] = ""
    if (i <= h || i > m - h) continue
    k = 0
    for (j = i - h; j <= i + h && near_[j]; j++) w[++k] = raw[j]
    if (k < 2 * h + 1) continue
    sort(w, k)
    rc[i] = w[h + 1]
    if (in_span(rt[i])) ref_kept++
  }
  for (i = 1; i <= m; i++) if (in_span(rt[i])) ref_span++
}
# REF's pitch at the sound's time s, or "".
function ref_at(s,  lo, hi, i) {
  if (m < 2 || s < rt[1] || s >= rt[m]) return ""
  lo = 1; hi = m
  while (hi - lo > 1) { i = int((lo + hi) / 2); if (rt[i] <= s) lo = i; else hi = i }
  if (rc[lo] == "" || rc[hi] == "") return ""
  return rc[lo] + (s - rt[lo]) / (rt[hi] - rt[lo]) * (rc[hi] - rc[lo])
}
{
  t = $1; r = $2
  if (latency == "-" && t >= on && near(r)) latency = sprintf("%.0f", 1000 * (t - on))
  s = t - lag
  if (!in_span(s)) next
  if (r == "?") { rejected++; next }
  scored++
  if (r == "-" || r <= 0) next
  v[++n] = r + 0
  c = cents(r)
  if (c > 50 || c < -50) {
    gross++
    k = int(c / 1200 + (c > 0 ? 0.5 : -0.5))
    if (k != 0 && c - 1200 * k < 50 && c - 1200 * k > -50) octaves++
  } else if (ref != "" && (x = ref_at(s)) != "")
    d[++nd] = c - x
}
END {
  sort(v, n)
  if (n == 0) printf "%d %d %.1f - - - - %d %d %s", scored, rejected, 0, gross, octaves, latency
  else printf "%d %d %.1f %.3f %.3f %.3f %.2f %d %d %s", scored, rejected, 100 * n / scored, at(v, n, 0.5), at(v, n, 0.1),
              at(v, n, 0.9), 1200 * log(at(v, n, 0.9) / at(v, n, 0.1)) / log(2), gross, octaves, latency
  if (ref != "") {
    sort(d, nd)
    if (nd < 10) printf " %d %d %d - - - -", ref_span, ref_kept, nd
    else printf " %d %d %d %.2f %.2f %.2f %.2f", ref_span, ref_kept, nd, at(d, nd, 0.5), at(d, nd, 0.1), at(d, nd, 0.9),
                at(d, nd, 0.9) - at(d, nd, 0.1)
  }
  printf "\n"
}
