#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""player: a headless program that runs once per user, on an asyncio loop.

Later copies are remote controls: their command goes to the first copy,
whose answer is printed in the later copy's terminal and is its exit status.
    player.py [play FILE...]           the first copy plays; a later one starts a new list
    player.py status | next | stop | quit
"""
import asyncio
import os
import sys

import oneinstance

# Your program's own id.
INSTANCE_NAME = "org.example.Player"


class Player:
    def __init__(self):
        self.tracks = []
        self.current = 0
        self.playing = False
        self.quit = asyncio.Event()

    def status(self):
        if not self.playing:
            return "stopped\n"
        return "playing %s (%d of %d)\n" % (self.tracks[self.current], self.current + 1, len(self.tracks))

    def command(self, folder, args, out, err):
        """What one command line asks: the answer goes to out and err, the
        return value is the exit status of the copy that asked."""
        command = args[0] if args else "status"
        if command == "play":
            self.tracks = [os.path.join(folder, f) for f in args[1:]]
            self.current = 0
            self.playing = bool(self.tracks)
        elif command == "next":
            if self.playing and self.current + 1 < len(self.tracks):
                self.current += 1
            else:
                self.playing = False
        elif command == "stop":
            self.playing = False
        elif command == "quit":
            self.playing = False
            self.quit.set()
        elif command != "status":
            err('player: unknown command "%s" (play FILE..., status, next, stop, quit)\n' % command)
            return 2
        out(self.status())
        return 3 if command == "status" and not self.playing else 0


async def serve(instance, player):
    # Beside the instance, a real player would wait for its audio device.
    # An unguarded copy has nobody to listen to (its fileno() is -1).
    if instance.role is oneinstance.Role.PRIMARY:
        asyncio.get_running_loop().add_reader(instance.fileno(), instance.dispatch)
    await player.quit.wait()


def main():
    args = sys.argv[1:]
    # `player.py status` only asks: a player with a window would stay where it is.
    asks = args in ([], ["status"])
    with oneinstance.Instance(INSTANCE_NAME, present=not asks) as instance:
        if instance.role is oneinstance.Role.SECONDARY:
            # What the first copy prints for us is written to our own
            # standard output and error before hand_over() returns.
            result = instance.hand_over(args)
            if not result.delivered:
                print("player:", result.error, file=sys.stderr)
            return result.exit_status if result.delivered else 1
        if instance.role is oneinstance.Role.UNGUARDED:
            print("player: running unguarded:", instance.error, file=sys.stderr)

        player = Player()

        def say(text):
            print(text, end="", flush=True)

        if player.command(os.getcwd(), args, say, say) == 2:
            return 2
        instance.on_request(lambda r: player.command(r.folder, r.arguments, r.print, r.print_error))
        asyncio.run(serve(instance, player))
    return 0


if __name__ == "__main__":
    sys.exit(main())
