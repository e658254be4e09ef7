#!/bin/sh
# The S3-compatible storage server that the savegame tests run on loopback.
set -e
prefix="$HOME/.cache/qel/s3rver"
mkdir -p "$prefix"
npm install --no-audit --no-fund --prefix "$prefix" s3rver@3.7.1
