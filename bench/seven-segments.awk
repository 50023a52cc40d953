# SPDX-License-Identifier: GPL-3.0-or-later
# The digits a seven-segment display shows, read from a black-on-white plain
# PBM (P1) picture of it: prints them ("466.4"), nothing for a blank
# picture, or "?" for a dark one or as soon as a glyph is none it knows.
#
#   convert shot.png -colorspace gray -threshold 50% -compress none pbm:- | awk -f bench/seven-segments.awk
#
# A glyph is a run of columns with ink; the glyphs' common top and bottom
# give the digit height, against which each glyph's seven segments are
# looked at: top, upper right, lower right, bottom, lower left, upper left,
# middle.
/^#/ { next }
!format { format = $1; next }
!w { w = $1; h = $2; next }
{ gsub(/[^01]/, ""); bits = bits $0 }
END {
  if (format != "P1" || length(bits) != w * h) { print "?"; exit }
  split("0:1111110 1:0110000 2:1101101 3:1111001 4:0110011 5:1011011 6:1011111 7:1110000 8:1111111 9:1111011 -:0000001",
        known, " ")
  for (k in known) { split(known[k], kv, ":"); digit[kv[2]] = kv[1] }
  top = h; bottom = -1
  for (y = 0; y < h; y++)
    for (x = 0; x < w; x++)
      if ((ink[x, y] = substr(bits, y * w + x + 1, 1) == "1")) { if (y < top) top = y; bottom = y }
  if (bottom < 0) { print ""; exit }
  for (k in ink) dark += ink[k]
  if (dark > w * h / 2) { print "?"; exit }  # no display here: a dark screen
  height = bottom - top + 1
  n = 0; inside = 0
  for (x = 0; x <= w; x++) {
    any = 0
    if (x < w) for (y = top; y <= bottom && !any; y++) any = ink[x, y]
    if (any && !inside) x0[++n] = x
    if (!any && inside) x1[n] = x - 1
    inside = any
  }
  out = ""
  for (i = 1; i <= n; i++) {
    gt = bottom; gb = top
    for (x = x0[i]; x <= x1[i]; x++)
      for (y = top; y <= bottom; y++)
        if (ink[x, y]) { if (y < gt) gt = y; if (y > gb) gb = y }
    if (x1[i] - x0[i] + 1 < height / 4) {
      # a narrow glyph: a point at the foot, or a one as tall as the digits
      if (gt > top + 0.7 * height) out = out "."
      else if (gt <= top + 1 && gb >= bottom - 1) out = out "1"
      else { print "?"; exit }
      continue
    }
    mid = int((x0[i] + x1[i]) / 2); left = x0[i] + 1; right = x1[i] - 1
    upper = int(top + height / 4); lower = int(top + 3 * height / 4); centre = int(top + height / 2)
    p = lit(mid, top, top + 2) lit(right, upper, upper) lit(right, lower, lower) lit(mid, bottom - 2, bottom) \
        lit(left, lower, lower) lit(left, upper, upper) lit(mid, centre - 2, centre + 1)
    if (!(p in digit)) { print "?"; exit }
    out = out digit[p]
  }
  print out
}
# 1 if there is ink within a column either side of X, rows FROM to TO.
function lit(x, from, to,   y, d) {
  for (y = from; y <= to; y++)
    for (d = -1; d <= 1; d++)
      if (ink[x + d, y]) return 1
  return 0
}
