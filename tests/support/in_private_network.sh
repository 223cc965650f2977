#!/bin/sh
# Runs a test program in a network namespace of its own (its loopback up,
# nothing else), so that it may add addresses and change routes without
# touching the machine's. Root inside a user namespace is enough.
exec unshare --map-root-user --net sh -c 'ip link set lo up && exec "$@"' in_private_network "$@"
