"""sort of a list of n pseudo-random integers (a 31-bit linear congruential
sequence); prints the first, middle and last of the sorted list.
python3 sort_ints.py N"""
import sys


def main(n):
    items = []
    x = 1
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        items.append(x)
    items.sort()
    return "%d %d %d" % (items[0], items[(n + 1) // 2 - 1], items[n - 1])


print(main(int(sys.argv[1])))
