#!/usr/bin/env bash
# The machine a benchmark table was taken on: date, processor, cores, load (from /proc).
model=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "processor: ${model:-unknown}; $(grep -c '^processor' /proc/cpuinfo) logical cores, $(nproc) usable"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
