#!/usr/bin/env python3
"""Makes the program's sound cues (filled in by its issue)."""
import sys, os
os.makedirs(sys.argv[1] if len(sys.argv) > 1 else "wav", exist_ok=True)
