<?php
declare(strict_types=1);
namespace App;

final class Greeter {
    public function __construct(private string $name = 'world') {}
    public function greet(): string { return "Hello, {$this->name}!"; }
}
echo (new Greeter())->greet() . PHP_EOL;
?>
<p><?= htmlspecialchars($title) ?></p>
