#!/bin/sh
# Runs inside the vivid VM (scripts/bench-vivid copies it there with what it calls): the camera
# path of the whole program beside GStreamer, and the streaming thread beside v4l2-ctl, all on
# vivid's webcam input at 640x480 YUYV. It prints one line per measured run,
#   RUN NAME ROUND CPU_SECONDS WALL_SECONDS
# (CPU time of all the process's threads, from /proc/PID/task/*/schedstat in nanoseconds), plus
#   THREAD NAME ROUND CPU_SECONDS for the busiest thread other than the main one, and
#   RATE NAME ROUND FPS for the camera's delivered rate as --measure and v4l2-ctl saw it;
# scripts/bench-vivid turns them into per-frame costs and ratios.
# Usage: program-in-vm.sh PROGRAM SECONDS ROUNDS CAMERA_FPS
set -u
program=$1 seconds=$2 rounds=$3 fps=$4
dev=/dev/video0
display=:5

say() { echo "bench-vivid: $*" >&2; }
now() { cut -d' ' -f1 /proc/uptime; }
cpu() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.6f", s / 1e9}'; }
# The CPU seconds of the busiest thread that is not the process's main one.
busiest_other() {
  for t in /proc/"$1"/task/*; do
    [ "${t##*/}" = "$1" ] && continue
    awk '{print $1}' "$t/schedstat" 2>/dev/null
  done | sort -n | tail -1 | awk '{v = $1} END {printf "%.6f", v / 1e9}'
}
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }
# measure NAME ROUND PID: CPU over SECONDS once the process has run a second.
measure() {
  sleep 1
  c0=$(cpu "$3") o0=$(busiest_other "$3") t0=$(now)
  sleep "$seconds"
  c1=$(cpu "$3") o1=$(busiest_other "$3") t1=$(now)
  if ! kill -0 "$3" 2>/dev/null; then say "$1 ended before its run was over"; exit 1; fi
  echo "RUN $1 $2 $(awk "BEGIN {print $c1 - $c0, $t1 - $t0}")"
  echo "THREAD $1 $2 $(awk "BEGIN {print $o1 - $o0}")"
}
# The camera's format and rate, set again before every run (a run may leave another).
set_format() { v4l2-ctl -d "$dev" -v width=640,height=480,pixelformat=YUYV -p "$fps" >/dev/null || exit 1; }
# The last rate v4l2-ctl printed (once a second) while streaming.
last_rate() { tr '\r' '\n' <"$1" | awk '/fps/ {for (i = 1; i <= NF; i++) if ($i == "fps") r = $(i - 1)} END {print r}'; }

set_format
v4l2-ctl -d "$dev" -P | grep -i 'frames per second' | sed 's/^ */CAMERA /'

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1 &
xvfb=$!
i=0
while [ ! -S /tmp/.X11-unix/X5 ]; do
  i=$((i + 1))
  if [ $i -gt 200 ]; then say "Xvfb did not start: $(cat /tmp/xvfb.log)"; exit 1; fi
  sleep 0.1
done
export DISPLAY=$display

for r in $(seq 1 "$rounds"); do
  # The program on the camera, from start to its first painted frame, then SECONDS of showing.
  set_format
  : >/tmp/ours.log
  TAVRELTEST_TRACE_STARTUP=1 TAVRELTEST_VERBOSE=1 "$program" --device "$dev" >/tmp/ours.log 2>&1 &
  pid=$!
  i=0
  until grep -q "first frame painted" /tmp/ours.log; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 $pid 2>/dev/null; then say "no frame painted: $(cat /tmp/ours.log)"; exit 1; fi
    sleep 0.05
  done
  [ "$r" = 1 ] && grep "the picture " /tmp/ours.log | sed 's/^/PATH /'
  measure ours "$r" $pid
  stop $pid

  set_format
  gst-launch-1.0 -q v4l2src device="$dev" ! "video/x-raw,format=YUY2,width=640,height=480,framerate=$fps/1" ! videorate ! video/x-raw,framerate=10/1 ! videoconvert ! \
    ximagesink >/tmp/gst.log 2>&1 &
  pid=$!
  sleep 1
  kill -0 $pid 2>/dev/null || { say "the GStreamer pipeline ended: $(cat /tmp/gst.log)"; exit 1; }
  measure gst "$r" $pid
  stop $pid

  # The streaming thread alone: --measure grabs every 100 ms as the view does, v4l2-ctl only
  # dequeues and queues again.
  "$program" --measure $((seconds + 2)) --json --device "$dev" --format "YUYV:640x480@$fps" >/tmp/m.json 2>/tmp/m.log &
  pid=$!
  measure measure "$r" $pid
  wait $pid
  echo "RATE measure $r $(sed 's/.*"fps"://; s/[,}].*//' /tmp/m.json)"

  set_format
  v4l2-ctl -d "$dev" --stream-mmap --stream-count=1000000 >/tmp/v.log 2>&1 &
  pid=$!
  measure v4l2ctl "$r" $pid
  stop $pid
  echo "RATE v4l2ctl $r $(last_rate /tmp/v.log)"
done
stop $xvfb
